// Serves ui/ on loopback the way the executable does: module scripts as JavaScript, font settings filled in.
// "/index.html?fonts=silent" points the font links at this server's /silent/ path instead, whose requests
// are never answered: a font host that drops packets rather than refusing them.

import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const kUiRoot = fileURLToPath(new URL("../../../ui/", import.meta.url));

// Port 1 on loopback refuses at once, so the fonts fail fast and the fallback fonts show.
const kDeadHost = "http://127.0.0.1:1";
const kSilentPath = "/silent";

function fontTokens(host) {
  return {
    "%KORVALIS_FONTS_STYLESHEET_URL%": `${host}/css2?family=Outfit:wght@400;600;800&family=Inter:wght@400;700;900&display=swap`,
    "%KORVALIS_FONTS_HOST%": host,
    "%KORVALIS_FONTS_FILES_HOST%": host,
  };
}

const kContentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

export function fillFontTokens(html, host = kDeadHost) {
  let filled = html;
  for (const [token, value] of Object.entries(fontTokens(host))) filled = filled.replaceAll(token, value);
  return filled;
}

// Resolves with { url, close() }; anything outside ui/ or missing answers 404.
export async function startServer() {
  let ownUrl = "";
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://localhost");
    const path = decodeURIComponent(url.pathname);
    // Held open until the server closes.
    if (path.startsWith(`${kSilentPath}/`)) return;
    const file = normalize(join(kUiRoot, path === "/" ? "index.html" : path));
    const type = kContentTypes[extname(file)];
    if (!file.startsWith(kUiRoot) || file.endsWith(sep) || !type || request.method !== "GET") {
      response.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (extname(file) === ".html") {
        const fontHost = url.searchParams.get("fonts") === "silent" ? ownUrl + kSilentPath : kDeadHost;
        body = fillFontTokens(body.toString("utf8"), fontHost);
      }
      response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  ownUrl = `http://127.0.0.1:${port}`;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
