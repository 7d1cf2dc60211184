// The frame every state shares: title-strip buttons, the drag region, and the document-wide rules.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kFeedbackPath, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// Presses minimise then close and checks that exactly those two commands went out.
async function pressWindowButtons(installer, step) {
  const before = (await installer.calls()).length;
  await installer.page.locator(".window-minimize").click();
  await installer.page.locator(".window-close").click();
  assert.deepEqual((await installer.calls()).slice(before), ["invoke minimize_app", "invoke close_app"], step);
}

test("minimise and close work in every state of an installation, also while it runs", () =>
  withInstaller(suite, { answers: { start_installation: { pending: true } } }, async (installer) => {
    const main = installer.page.locator(".footer .main-button");
    await installer.waitForStep("welcome");
    await pressWindowButtons(installer, "welcome");
    await main.click();
    await installer.waitForStep("path");
    await pressWindowButtons(installer, "path");
    await main.click();
    await installer.waitForPending("start_installation");
    await pressWindowButtons(installer, "installing");
    await installer.resolve("start_installation", null);
    await installer.waitForStep("finished");
    await pressWindowButtons(installer, "finished");
  }));

test("minimise and close work in every state of a removal, also while it runs", () =>
  withInstaller(
    suite,
    { answers: { is_uninstaller: { value: true }, uninstall: { pending: true } } },
    async (installer) => {
      await installer.page.route(`**${kFeedbackPath}`, (route) => route.fulfill({ status: 200 }));
      await installer.waitForStep("uninstall_prompt");
      await pressWindowButtons(installer, "uninstall_prompt");
      await installer.page.locator(".footer .main-button").click();
      await installer.waitForPending("uninstall");
      await pressWindowButtons(installer, "uninstalling");
      await installer.resolve("uninstall", null);
      await installer.waitForStep("feedback");
      await pressWindowButtons(installer, "feedback");
      await installer.page.locator(".send-button").click();
      await installer.waitForStep("feedback_done");
      await pressWindowButtons(installer, "feedback_done");
    },
  ));

test("the title strip drags the window except on its buttons, on both web views", () =>
  withInstaller(suite, {}, async (installer) => {
    const { page } = installer;
    await installer.waitForStep("welcome");
    assert.equal(await page.locator("[data-drag-region]").count(), 1);

    // What the native press handler sees at a point: is it in the drag region, and not in a no-drag part?
    const dragsAt = (selector) =>
      page.locator(selector).evaluate((el) => {
        const box = el.getBoundingClientRect();
        const pressed = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return pressed.closest("[data-drag-region]") !== null && pressed.closest("[data-no-drag]") === null;
      });
    assert.equal(await dragsAt(".brand-logo"), true);
    assert.equal(await dragsAt(".brand-word"), true);
    assert.equal(await page.evaluate(() => document.elementFromPoint(400, 18).closest("[data-drag-region]") !== null), true);
    assert.equal(await dragsAt(".window-minimize"), false);
    assert.equal(await dragsAt(".window-close"), false);

    const regions = await page.evaluate(() =>
      [".title-strip", ".window-minimize", ".window-close", ".content"].map((selector) =>
        getComputedStyle(document.querySelector(selector)).getPropertyValue("-webkit-app-region"),
      ),
    );
    assert.deepEqual(regions, ["drag", "no-drag", "no-drag", "none"]);
  }));

test("the window buttons are out of the Tab order and static texts cannot be selected", () =>
  withInstaller(suite, { answers: { is_uninstaller: { value: true } } }, async (installer) => {
    const { page } = installer;
    await installer.waitForStep("uninstall_prompt");
    const focused = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press("Tab");
      focused.push(await page.evaluate(() => document.activeElement.className));
    }
    assert.ok(focused.every((name) => !name.includes("window-")), focused.join(", "));

    await page.locator(".prompt-heading").dblclick();
    await page.locator(".prompt-text").click({ clickCount: 3 });
    assert.equal(await page.evaluate(() => getSelection().toString()), "");

    // Only the comment box holds selectable text.
    await page.locator(".footer .main-button").click();
    await installer.waitForStep("feedback");
    const box = page.locator(".comment-box");
    await box.fill("можно выделить");
    await box.selectText();
    assert.equal(
      await box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)),
      "можно выделить",
    );
  }));

test("the page is transparent where the wizard paints nothing and shows the version", () =>
  withInstaller(suite, {}, async (installer) => {
    const look = await installer.page.evaluate(() => ({
      root: getComputedStyle(document.documentElement).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
      wizard: getComputedStyle(document.querySelector(".wizard")).backgroundColor,
      wizardBox: (({ width, height }) => [width, height])(document.querySelector(".wizard").getBoundingClientRect()),
      version: document.querySelector(".version-label").textContent,
    }));
    assert.deepEqual(look, {
      root: "rgba(0, 0, 0, 0)",
      body: "rgba(0, 0, 0, 0)",
      wizard: "rgb(3, 4, 8)",
      wizardBox: [854, 440],
      version: "V 0.11",
    });
  }));
