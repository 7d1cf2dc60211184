// Splash: painted by the document alone, covering the window, faded out after 1.5 s and then removed.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kScreenshotDir, kViewport, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// Whether the splash is there, fading, and what covers the middle of the window.
function splashState(page) {
  return page.evaluate(() => {
    const splash = document.getElementById("app-splash");
    const top = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return {
      present: splash !== null,
      hidden: splash?.classList.contains("hidden") ?? null,
      coversWindow: splash !== null && splash.contains(top),
    };
  });
}

test("the splash paints without any script, in the fallback font when the web fonts are missing", async () => {
  const context = await suite.browser.newContext({ viewport: kViewport });
  try {
    const page = await context.newPage();
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto(`${suite.server.url}/index.html`);
    const look = await page.evaluate(() => {
      const splash = document.getElementById("app-splash");
      const box = splash.getBoundingClientRect();
      const word = splash.querySelector(".splash-word");
      const style = getComputedStyle(word);
      return {
        box: [box.x, box.y, box.width, box.height],
        background: getComputedStyle(splash).backgroundColor,
        layer: getComputedStyle(splash).zIndex,
        faces: splash.querySelectorAll(".cube .face").length,
        word: [word.textContent, style.fontFamily, style.fontWeight, style.fontSize, style.transform],
        webFontFaces: [...document.fonts].length,
      };
    });
    assert.deepEqual(look, {
      box: [0, 0, kViewport.width, kViewport.height],
      background: "rgb(9, 9, 11)",
      layer: "999999",
      faces: 12,
      word: ["KORVALIS", "Outfit, sans-serif", "800", "48px", "matrix(1, 0, -0.212557, 1, 0, 0)"],
      webFontFaces: 0,
    });
    await page.screenshot({ path: `${kScreenshotDir}splash.png` });
  } finally {
    await context.close();
  }
});

test("the splash covers the window for 1.5 s, fades for 0.5 s and leaves the document", () =>
  withInstaller(suite, { splash: "manual" }, async (installer) => {
    const { page } = installer;
    await page.clock.runFor(1499);
    assert.deepEqual(await splashState(page), { present: true, hidden: false, coversWindow: true });
    await page.clock.runFor(1);
    assert.equal((await splashState(page)).hidden, true);
    await page.clock.runFor(499);
    assert.equal((await splashState(page)).present, true);
    await page.clock.runFor(1);
    assert.deepEqual(await splashState(page), { present: false, hidden: null, coversWindow: false });
    // The wizard was mounted underneath all along.
    assert.equal(await page.locator(".content").getAttribute("data-step"), "welcome");
  }));

test("in real time the splash is gone about 2 s after start", () =>
  withInstaller(suite, { splash: "real" }, async (installer) => {
    const { page } = installer;
    assert.equal((await splashState(page)).coversWindow, true);
    await page.locator("#app-splash").waitFor({ state: "detached" });
    assert.equal(await page.locator("#app-splash").count(), 0);
  }));

test("a font host that never answers holds up neither the splash nor the wizard", () =>
  withInstaller(suite, { splash: "real", fonts: "silent" }, async (installer) => {
    const { page } = installer;
    // The page reports what it has drawn, two frames after each change: the splash, unless frames come
    // so slowly on a loaded machine that it is gone first, then the greeting. A blocked page draws neither.
    await page.locator('html[data-painted="splash"], html[data-painted="welcome"]').waitFor({ state: "attached" });
    await page.locator('html[data-painted="welcome"]').waitFor({ state: "attached" });
    assert.equal(await page.locator(".content").getAttribute("data-step"), "welcome");
    await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");

    // The early connections and the swap display stay; the stylesheet is still asked for.
    const links = await page.evaluate(() =>
      [...document.querySelectorAll("link[rel=preconnect], link[href*=css2]")].map((link) => [
        link.rel,
        new URL(link.href).pathname,
        link.crossOrigin,
        new URL(link.href).searchParams.get("display"),
      ]),
    );
    assert.deepEqual(links, [
      ["preconnect", "/silent", null, null],
      ["preconnect", "/silent", "anonymous", null],
      ["stylesheet", "/silent/css2", null, "swap"],
    ]);
  }));
