// The page under the system's accessibility settings: a high-contrast theme (forced colours, dark and light)
// and reduced motion. Every screen is photographed in each under artifacts/.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { kScreenshotDir, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// Each screen is looked at with reduced motion first, the setting the page runs under between screens (so
// that each screen arrives as it would with it), then in the two high-contrast themes.
const kReducedMotion = { forcedColors: null, colorScheme: null, reducedMotion: "reduce" };
const kForcedThemes = {
  forced_dark: { forcedColors: "active", colorScheme: "dark", reducedMotion: null },
  forced_light: { forcedColors: "active", colorScheme: "light", reducedMotion: null },
};

// The colour of the pixel nearest each point [x, y] of a screenshot (an edge at 721.66 is drawn in pixel
// 722), as [r, g, b], read by the page's own image decoder.
function pixels(page, png, points) {
  return page.evaluate(
    async ([base64, at]) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      return at.map(([x, y]) => [...context.getImageData(Math.round(x), Math.round(y), 1, 1).data].slice(0, 3));
    },
    [png.toString("base64"), points],
  );
}

// Two colours tell apart at a glance: far more than antialiasing or a faint tint would make.
function distinct(a, b) {
  return a.reduce((sum, channel, i) => sum + Math.abs(channel - b[i]), 0) >= 120;
}

// Photographs the window as `mode/name`, the pointer parked on the version label so that nothing shows
// its hover look; returns the picture.
async function photograph(page, mode, name, { animations = "disabled" } = {}) {
  await page.mouse.move(1, 439);
  return page.screenshot({ path: `${kScreenshotDir}${mode}/${name}.png`, animations });
}

// The bar at `percent`: the middle of its filled part must differ from the middle of its empty part, and the
// empty part must have an outline that differs from the card around it.
async function assertBarShows(page, png, percent, where) {
  const track = await page.locator(".progress-track").boundingBox();
  const y = track.y + track.height / 2;
  const filledX = track.x + (track.width * percent) / 200;
  const emptyX = track.x + (track.width * (100 + percent)) / 200;
  const [filled, empty, outline, around] = await pixels(page, png, [
    [filledX, y],
    [emptyX, y],
    [emptyX, track.y],
    [emptyX, track.y - 3],
  ]);
  assert.ok(distinct(filled, empty), `${where}: filled ${filled} against empty ${empty}`);
  assert.ok(distinct(outline, around), `${where}: track edge ${outline} against ${around}`);
}

// A button's left edge, halfway down, must differ from what lies just outside it.
async function assertEdgeShows(page, png, selector, where) {
  const box = await page.locator(selector).boundingBox();
  const y = box.y + box.height / 2;
  const [edge, outside] = await pixels(page, png, [
    [box.x, y],
    [box.x - 3, y],
  ]);
  assert.ok(distinct(edge, outside), `${where}: ${selector} edge ${edge} against ${outside}`);
}

// Waits until the bar's width has stopped changing.
function barSettled(page) {
  return page.waitForFunction(() => document.querySelector(".progress-fill").getAnimations().length === 0);
}

// Goes through every screen of an installation, calling visit(name) on each. Opened with splash: "manual";
// passSplash(page) runs the clock until the splash has gone.
async function walkInstallation(installer, visit, passSplash = (page) => page.clock.runFor(2000)) {
  const { page } = installer;
  await visit("splash");
  await passSplash(page);
  await page.locator("#app-splash").waitFor({ state: "detached" });
  await page.clock.resume();
  await installer.waitForStep("welcome");
  await visit("welcome");
  await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
  await installer.waitForStep("path");
  // One box ticked, one not, and the keyboard's focus on the ticked one.
  await page.getByText("Запустить после установки").click();
  await page.keyboard.press("Shift+Tab");
  await visit("path");
  await page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
  await installer.waitForPending("start_installation");
  await installer.emit("install_status", "Загрузка файлов...");
  await installer.emit("install_progress", 37);
  await barSettled(page);
  await visit("installing");
  await installer.resolve("start_installation", null);
  await installer.waitForStep("finished");
  await visit("finished");
}

// The same for a removal and the feedback form that follows it. Opened as the uninstaller, splash: "skip".
async function walkRemoval(installer, visit) {
  const { page } = installer;
  await installer.waitForStep("uninstall_prompt");
  await visit("uninstall_prompt");
  await page.locator(".footer .main-button").click();
  await installer.waitForPending("uninstall");
  await installer.emit("install_status", "Удаление файлов...");
  await installer.emit("install_progress", 60);
  await barSettled(page);
  await visit("uninstalling");
  await installer.resolve("uninstall", null);
  await installer.waitForStep("feedback");
  // The list open with the chosen reason and, apart from it, the one the keyboard points at.
  await page.locator(".reason-field").click();
  await page.keyboard.press("ArrowDown");
  await visit("feedback_reasons");
  await page.keyboard.press("Escape");
  await page.locator(".comment-box").fill("Тормозит");
  await visit("feedback");
  let answer;
  const answered = new Promise((resolve) => (answer = resolve));
  await page.route("**/api/launcher/auth/feedback", async (route) => {
    await answered;
    await route.fulfill({ status: 204 });
  });
  await page.getByRole("button", { name: "ОТПРАВИТЬ ОТЗЫВ" }).click();
  await page.waitForFunction(() => document.querySelector(".send-button").disabled);
  await visit("feedback_sending");
  answer();
  await installer.waitForStep("feedback_done");
  await visit("feedback_done");
}

const kWithMainButton = new Set(["welcome", "path", "finished", "uninstall_prompt"]);
const kProgress = { installing: 37, uninstalling: 60 };

// Animations that repeat without end and are running now, by name.
function endlessAnimations(page) {
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((animation) => animation.playState === "running")
      .filter((animation) => animation.effect.getComputedTiming().iterations === Infinity)
      .map((animation) => animation.animationName ?? String(animation)),
  );
}

// Whether the screen on show is still moving in (sliding or fading).
function screenEntering(page) {
  return page.evaluate(() => (document.querySelector(".content > .screen")?.getAnimations() ?? []).length > 0);
}

// With reduced motion: nothing endless runs and the screen has not slid or faded in.
async function lookWithReducedMotion(page, name) {
  assert.deepEqual(await endlessAnimations(page), [], `${name}: endless animations`);
  if (name !== "splash") assert.equal(await screenEntering(page), false, `${name}: the screen moves in`);
  // As it is: nothing left for the screenshot to stop.
  await photograph(page, "reduced_motion", name, { animations: "allow" });
}

// In a high-contrast theme: the bar's fill and track and the buttons' edges show.
async function lookInTheme(page, mode, name) {
  // The splash moves: photographed as it runs.
  const png = await photograph(page, mode, name, { animations: name === "splash" ? "allow" : "disabled" });
  if (kWithMainButton.has(name)) await assertEdgeShows(page, png, ".footer .main-button", `${mode} ${name}`);
  if (name in kProgress) await assertBarShows(page, png, kProgress[name], `${mode} ${name}`);
  if (name === "feedback") await assertEdgeShows(page, png, ".send-button", `${mode} ${name}`);
}

function visitInEveryMode(installer) {
  const { page } = installer;
  return async (name) => {
    await lookWithReducedMotion(page, name);
    for (const [mode, media] of Object.entries(kForcedThemes)) {
      await page.emulateMedia(media);
      await lookInTheme(page, mode, name);
    }
    await page.emulateMedia(kReducedMotion);
  };
}

// The splash under reduced motion: still there, in full, for 1.5 s, then hidden at once (no fade), and
// removed 0.5 s later, as without the setting.
async function passStillSplash(page) {
  const splash = () =>
    page.evaluate(() => {
      const element = document.getElementById("app-splash");
      if (!element) return null;
      return { visibility: getComputedStyle(element).visibility, fading: element.getAnimations().length > 0 };
    });
  await page.clock.runFor(1499);
  assert.deepEqual(await splash(), { visibility: "visible", fading: false });
  await page.clock.runFor(1);
  assert.deepEqual(await splash(), { visibility: "hidden", fading: false });
  await page.clock.runFor(499);
  assert.notEqual(await splash(), null);
  await page.clock.runFor(1);
  assert.equal(await splash(), null);
}

before(() =>
  Promise.all(
    ["reduced_motion", ...Object.keys(kForcedThemes)].map((mode) =>
      mkdir(`${kScreenshotDir}${mode}`, { recursive: true }),
    ),
  ),
);

// Under forced colours: the bar at a known value shows a fill that differs from its empty part and an
// outlined track, and the main button an edge. With reduced motion: no endless animation on any screen,
// no screen moving in, and the splash on its usual times.
test("an installation's screens with reduced motion and in both high-contrast themes", () =>
  withInstaller(
    suite,
    { media: kReducedMotion, splash: "manual", answers: { start_installation: { pending: true } } },
    async (installer) => walkInstallation(installer, visitInEveryMode(installer), passStillSplash),
  ));

test("a removal's and the feedback form's screens with reduced motion and in both high-contrast themes", () =>
  withInstaller(
    suite,
    { media: kReducedMotion, answers: { is_uninstaller: { value: true }, uninstall: { pending: true } } },
    async (installer) => walkRemoval(installer, visitInEveryMode(installer)),
  ));
