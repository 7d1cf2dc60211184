// The injected bridge over WebView2's window.chrome.webview, in Chromium: the page's calls as string messages
// with ids, replies matched by id, event batches, and a reload between a call and its reply.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kDefaultInstallDir, kViewport, startSuite } from "./support/harness.mjs";
import { WebViewHost } from "./support/webview2_host.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const kPlatform = { defaultInstallDir: kDefaultInstallDir, feedbackUrl: "https://feedback.invalid/api/launcher/auth/feedback" };

// Opens the page (or, with bare, only the document and the injected scripts) over a host with `answers`;
// runs body({ page, host }) and closes it; uncaught page errors fail the test.
async function withWebView({ answers = {}, bare = false }, body) {
  const context = await suite.browser.newContext({ viewport: kViewport });
  context.setDefaultTimeout(10000);
  const errors = [];
  try {
    const page = await context.newPage();
    page.on("pageerror", (error) => errors.push(error));
    const host = await WebViewHost.attach(page, { answers, platform: kPlatform });
    if (bare) await page.route("**/assets/*.js", (route) => route.abort());
    else await page.clock.install();
    await page.goto(`${suite.server.url}/index.html`);
    if (!bare) {
      await page.clock.runFor(2000);
      await page.locator("#app-splash").waitFor({ state: "detached" });
    }
    await body({ page, host });
    if (errors.length > 0) throw errors[0];
  } finally {
    await context.close();
  }
}

// Resolves once every message the page posted before it has been answered: the runtime keeps their order.
function roundTrip(page) {
  return page.evaluate(() => window.__KORVALIS__.invoke("missing").catch(() => {}));
}

function step(page, name) {
  return page.locator(`.content[data-step="${name}"]`).waitFor();
}

test("an installation through chrome.webview: string calls with ids, replies, errors, events, the folder dialog", () =>
  withWebView(
    {
      answers: {
        is_uninstaller: { value: false },
        is_silent_update: { value: false },
        folder_dialog: { hold: true },
        start_installation: { hold: true },
        create_shortcut: { error: "нет рабочего стола" },
        launch_app: { value: null },
      },
    },
    async ({ page, host }) => {
      await step(page, "welcome");
      // Posted as strings, each with an id of its own.
      assert.ok(host.received.every((message) => message.text !== null));
      assert.deepEqual(
        host.calls().map(({ id, ...call }) => call),
        [
          { kind: "invoke", command: "is_uninstaller", args: {} },
          { kind: "invoke", command: "is_silent_update", args: {} },
        ],
      );
      assert.equal(new Set(host.calls().map((call) => JSON.stringify(call.id))).size, 2);

      // A press on the title strip asks for a move; a press on its buttons does not.
      await page.locator(".brand-word").dispatchEvent("mousedown", { button: 0 });
      await page.locator(".window-minimize").dispatchEvent("mousedown", { button: 0 });
      await roundTrip(page);
      assert.deepEqual(
        host.calls().filter((call) => call.kind === "drag").map(({ id, ...call }) => call),
        [{ kind: "drag" }],
      );

      // The folder dialog: a choice, then a cancel that keeps it.
      await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
      await step(page, "path");
      await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
      await host.waitForHeld("folder_dialog");
      assert.equal(host.held[0].call.title, "Выберите папку для установки");
      await host.release("folder_dialog", { ok: "D:\\Игры" });
      await page.locator(".folder-field", { hasText: "D:\\Игры\\KORVALIS" }).waitFor();
      await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
      await host.waitForHeld("folder_dialog");
      await host.release("folder_dialog", { ok: null });
      await roundTrip(page);
      assert.equal(await page.locator(".folder-field").innerText(), "D:\\Игры\\KORVALIS");

      // Events in one batch reach the listeners the page set up before the call; then the reply.
      await page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
      await host.waitForHeld("start_installation");
      assert.deepEqual(host.held[0].call.args, { targetPath: "D:\\Игры\\KORVALIS" });
      await host.emit([
        ["install_status", "Загрузка файлов..."],
        ["install_progress", 10],
        ["install_progress", 37],
      ]);
      await page.locator(".progress-percent", { hasText: "37%" }).waitFor();
      assert.equal(await page.locator(".progress-status").innerText(), "Загрузка файлов...");
      await host.release("start_installation", { ok: null });
      await step(page, "finished");
      // The shortcut's error reply reached the page as a failure.
      assert.equal(await page.locator(".done-text").innerText(), "Лаунчер готов к работе.");
      assert.deepEqual(
        host.calls().slice(-2).map((call) => call.command),
        ["create_shortcut", "launch_app"],
      );

      // Replies straight from the bridge: a value, an error text, an unknown command.
      host.answers.echo = { value: { text: "ёж", list: [1, null] } };
      host.answers.broken = { error: "Не удалось: сбой" };
      const replies = await page.evaluate(() =>
        Promise.all([
          window.__KORVALIS__.invoke("echo", { a: 1 }),
          window.__KORVALIS__.invoke("broken").catch((error) => ({ rejected: error })),
          window.__KORVALIS__.invoke("missing").catch((error) => ({ rejected: error })),
        ]),
      );
      assert.deepEqual(replies, [
        { text: "ёж", list: [1, null] },
        { rejected: "Не удалось: сбой" },
        { rejected: "command missing not found" },
      ]);
    },
  ));

test("5,000 events in batches arrive in order, between the replies posted with them, and stop on unlisten", () =>
  withWebView({ bare: true, answers: { long_task: { hold: true } } }, async ({ page, host }) => {
    await page.evaluate(async () => {
      window.seen = [];
      const bridge = window.__KORVALIS__;
      window.unlisten = await Promise.all([
        bridge.listen("install_progress", (payload) => window.seen.push(payload)),
        bridge.listen("install_status", (payload) => window.seen.push(payload)),
      ]);
      // A throwing listener does not keep the others from their events.
      await bridge.listen("install_progress", () => {
        throw new Error("listener fails");
      });
      bridge.invoke("long_task").then((value) => window.seen.push(`reply ${value}`));
    });
    await host.waitForHeld("long_task");

    // Batches of uneven sizes, as the window thread's wake-ups would cut them; the reply goes out after
    // the events queued before it.
    const expected = [];
    const sizes = [1, 2, 997, 1, 1500, 499, 2000];
    let next = 0;
    for (const [i, size] of sizes.entries()) {
      const batch = [];
      for (let k = 0; k < size; k += 1, next += 1) {
        const event = next % 100 === 99 ? ["install_status", `status ${next}`] : ["install_progress", next];
        batch.push(event);
        expected.push(event[1]);
      }
      host.emit(batch);
      if (i === 3) {
        host.release("long_task", { ok: 7 });
        expected.push("reply 7");
      }
    }
    await host.outbox;
    assert.equal(next, 5000);
    await page.waitForFunction((count) => window.seen.length >= count, expected.length);
    assert.deepEqual(await page.evaluate(() => window.seen), expected);

    await page.evaluate(() => Promise.all(window.unlisten.map((unlisten) => unlisten())));
    await host.emit([["install_progress", 5000]]);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await page.evaluate(() => window.seen.length), expected.length);
  }));

test("after a reload, a reply to a call of the old document settles nothing in the new one", () =>
  withWebView({ bare: true, answers: { slow: { hold: true } } }, async ({ page, host }) => {
    page.evaluate(() => window.__KORVALIS__.invoke("slow")).catch(() => {});
    await host.waitForHeld("slow");
    // The document goes while the call runs; what the host posts meanwhile is lost.
    host.leaving();
    await host.emit([["install_status", "в пустоту"]]);
    await page.reload();
    assert.equal(host.documents, 2);
    assert.equal(host.dropped.length, 1);

    await page.evaluate(() => {
      window.settled = [];
      window.__KORVALIS__.invoke("slow").then((value) => window.settled.push(value));
    });
    await host.waitForHeld("slow", 2);
    // The old call's reply now reaches the new document.
    await host.release("slow", { ok: "старый ответ" });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.deepEqual(await page.evaluate(() => window.settled), []);
    await host.release("slow", { ok: "новый ответ" });
    await page.waitForFunction(() => window.settled.length > 0);
    assert.deepEqual(await page.evaluate(() => window.settled), ["новый ответ"]);
  }));
