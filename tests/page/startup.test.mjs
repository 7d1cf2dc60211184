// Start-up: which questions the page asks the native side in each launch mode, and where it lands.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const kCurrentDir = "C:\\Running\\From\\Here";
const kSilentInstall = (dir) => [
  `invoke get_install_dir_from_args`,
  ...(dir === kCurrentDir ? ["invoke get_current_dir"] : []),
  "listen install_progress",
  "listen install_status",
  "invoke start_installation",
  "invoke create_shortcut",
  "invoke launch_app",
  "unlisten install_progress",
  "unlisten install_status",
];

const kModes = [
  {
    name: "normal start greets the user",
    answers: {},
    calls: ["invoke is_uninstaller", "invoke is_silent_update"],
    step: "welcome",
    screenshot: "welcome",
  },
  {
    name: "silent update installs at once into the folder it was given",
    answers: { is_silent_update: { value: true }, get_install_dir_from_args: { value: "D:\\Spiele\\KORVALIS" } },
    calls: ["invoke is_uninstaller", "invoke is_silent_update", ...kSilentInstall("D:\\Spiele\\KORVALIS")],
    step: "finished",
    targetPath: "D:\\Spiele\\KORVALIS",
  },
  {
    name: "silent update with an empty folder uses the running program's folder",
    answers: { is_silent_update: { value: true }, get_install_dir_from_args: { value: "" } },
    calls: ["invoke is_uninstaller", "invoke is_silent_update", ...kSilentInstall(kCurrentDir)],
    step: "finished",
    targetPath: kCurrentDir,
  },
  {
    name: "silent update without a folder uses the running program's folder",
    answers: { is_silent_update: { value: true } },
    calls: ["invoke is_uninstaller", "invoke is_silent_update", ...kSilentInstall(kCurrentDir)],
    step: "finished",
    targetPath: kCurrentDir,
  },
  {
    name: "uninstaller asks for confirmation, also when started silently",
    answers: { is_uninstaller: { value: true }, is_silent_update: { value: true } },
    calls: ["invoke is_uninstaller", "invoke is_silent_update", "invoke get_current_dir"],
    step: "uninstall_prompt",
    screenshot: "uninstall_prompt",
  },
  {
    name: "a failed query leaves the page on the greeting",
    answers: { is_silent_update: { error: "bridge down" } },
    calls: ["invoke is_uninstaller", "invoke is_silent_update"],
    step: "welcome",
  },
];

for (const mode of kModes) {
  test(mode.name, () =>
    withInstaller(suite, { answers: mode.answers }, async (installer) => {
      await installer.waitForStep(mode.step);
      if (mode.screenshot) await installer.screenshot(mode.screenshot);
      // Settle: nothing more may be asked.
      await installer.page.waitForTimeout(50);
      assert.deepEqual(await installer.calls(), mode.calls);
      if (mode.targetPath) {
        const targets = (await installer.log())
          .filter((entry) => entry.call === "invoke" && entry.args.targetPath !== undefined)
          .map((entry) => [entry.command, entry.args]);
        assert.deepEqual(targets, [
          ["start_installation", { targetPath: mode.targetPath }],
          ["create_shortcut", { targetPath: mode.targetPath }],
          ["launch_app", { targetPath: mode.targetPath }],
        ]);
      }
    }),
  );
}

test("uninstaller removes the folder the running program answered, never the default one", () =>
  withInstaller(
    suite,
    { answers: { is_uninstaller: { value: true }, get_current_dir: { pending: true }, uninstall: { pending: true } } },
    async (installer) => {
      await installer.waitForPending("get_current_dir");
      await installer.waitForStep("uninstall_prompt");
      // Pressed before the folder is known: nothing may be removed yet.
      await installer.page.locator(".footer .main-button").click({ force: true });
      assert.equal(await installer.page.locator(".content").getAttribute("data-step"), "uninstall_prompt");

      await installer.resolve("get_current_dir", "E:\\Games\\KORVALIS");
      await installer.page.getByRole("button", { name: "УДАЛИТЬ" }).click();
      await installer.waitForPending("uninstall");
      const removal = (await installer.log()).find((entry) => entry.command === "uninstall");
      assert.deepEqual(removal.args, { targetPath: "E:\\Games\\KORVALIS" });
    },
  ));

// A start-up question left unanswered while the user tries the wizard with the mouse and the keyboard.
const kLateAnswers = [
  {
    name: "a late uninstaller answer",
    answers: { is_uninstaller: { pending: true } },
    late: ["is_uninstaller", true],
    step: "uninstall_prompt",
  },
  {
    name: "a late silent-update answer",
    answers: { is_silent_update: { pending: true }, start_installation: { pending: true } },
    late: ["is_silent_update", true],
    step: "installing",
  },
  {
    name: "a late silent-update folder",
    answers: {
      is_silent_update: { value: true },
      get_install_dir_from_args: { pending: true },
      start_installation: { pending: true },
    },
    late: ["get_install_dir_from_args", "D:\\Spiele\\KORVALIS"],
    step: "installing",
  },
  {
    name: "a late normal-start answer",
    answers: { is_uninstaller: { pending: true } },
    late: ["is_uninstaller", false],
    step: "welcome",
  },
];

for (const mode of kLateAnswers) {
  test(`the wizard takes no input until start-up is done: ${mode.name}`, () =>
    withInstaller(suite, { answers: mode.answers }, async (installer) => {
      const { page } = installer;
      const [question, answer] = mode.late;
      await installer.waitForPending(question);
      await installer.waitForStep("welcome");
      // Keyboard first (as under the splash), then the mouse.
      for (let i = 0; i < 3; i += 1) await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
      await page.locator(".footer .main-button").click({ force: true });
      await page.waitForTimeout(50);
      assert.equal(await page.locator(".content").getAttribute("data-step"), "welcome");

      await installer.resolve(question, answer);
      await installer.waitForStep(mode.step);
      await page.waitForTimeout(50);
      assert.equal(await page.locator(".content").getAttribute("data-step"), mode.step);
      assert.ok(!(await installer.calls()).includes("openFolderDialog"));
      if (mode.step === "welcome") {
        await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
        await installer.waitForStep("path");
      }
    }));
}
