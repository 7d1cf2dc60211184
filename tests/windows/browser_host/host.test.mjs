// The host's translation of the shell's resource filters into the browser's interception patterns.

import { test } from "node:test";
import assert from "node:assert/strict";
import { fetchPattern } from "./host.mjs";

test("a filter's '*' stays a wildcard; '?' and '\\', wildcards and escape only to the browser, are taken literally", () => {
  const cases = [
    [{ uri: "https://korvalis.invalid/*", context: 0 }, { urlPattern: "https://korvalis.invalid/*", requestStage: "Request" }],
    [{ uri: "https://a.invalid/p?x=*", context: 0 }, { urlPattern: "https://a.invalid/p\\?x=*", requestStage: "Request" }],
    [{ uri: "https://a.invalid/\\?", context: 0 }, { urlPattern: "https://a.invalid/\\\\\\?", requestStage: "Request" }],
    [{ uri: "*", context: 6 }, { urlPattern: "*", requestStage: "Request", resourceType: "Script" }],
  ];
  for (const [filter, pattern] of cases) assert.deepEqual(fetchPattern(filter), pattern, filter.uri);
});
