// Folder choice: the native dialog, the product subfolder rule, and how the folder is shown and used.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kDefaultInstallDir, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// Chosen in the dialog → stored as the installation folder; null is a cancelled dialog.
const kChoices = [
  ["D:\\Games", "D:\\Games\\KORVALIS"],
  ["D:\\", "D:\\KORVALIS"],
  ["D:\\Games\\Korvalis", "D:\\Games\\Korvalis"],
  ["D:\\MyKorvalis", "D:\\MyKorvalis"],
  ["E:\\korvalis", "E:\\korvalis"],
  ["E:\\Spiele", "E:\\Spiele\\KORVALIS"],
  ["/opt/games", "/opt/games/KORVALIS"],
  ["/opt/games/", "/opt/games/KORVALIS"],
  ["C:/Mixed\\style", "C:/Mixed\\style\\KORVALIS"],
  [null, "C:/Mixed\\style\\KORVALIS"],
];

async function chooseFolder(installer, chosen) {
  await installer.page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
  await installer.waitForPending("openFolderDialog");
  await installer.resolve("openFolderDialog", chosen);
}

test("the chosen folder gets the product subfolder unless it already ends in it; cancelling keeps the folder", () =>
  withInstaller(suite, {}, async (installer) => {
    await installer.waitForStep("welcome");
    await installer.page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");
    assert.equal(await installer.text(".folder-field"), kDefaultInstallDir);
    await installer.screenshot("path");

    for (const [chosen, expected] of kChoices) {
      await chooseFolder(installer, chosen);
      await installer.page.locator(".folder-field", { hasText: expected }).waitFor();
      assert.equal(await installer.text(".folder-field"), expected, `chosen ${chosen}`);
    }

    // A dialog that fails changes nothing either.
    await installer.page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    await installer.waitForPending("openFolderDialog");
    await installer.reject("openFolderDialog", "dialog unavailable");
    await chooseFolder(installer, null);
    assert.equal(await installer.text(".folder-field"), kChoices.at(-1)[1]);

    const dialogs = (await installer.log()).filter((entry) => entry.call === "openFolderDialog");
    assert.equal(dialogs.length, kChoices.length + 2);
    for (const dialog of dialogs) assert.deepEqual(dialog.options, { title: "Выберите папку для установки" });

    await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await installer.waitForStep("finished");
    const install = (await installer.log()).find((entry) => entry.command === "start_installation");
    assert.deepEqual(install.args, { targetPath: kChoices.at(-1)[1] });
  }));

test("a long folder stays on one line and ends in an ellipsis", () =>
  withInstaller(suite, {}, async (installer) => {
    await installer.waitForStep("welcome");
    await installer.page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");
    const field = installer.page.locator(".folder-field");
    // Layout sizes, which the screen's fade-in transform does not touch.
    const size = () => field.evaluate((el) => [el.offsetWidth, el.offsetHeight]);
    const shortSize = await size();

    const long = "D:\\Очень длинная папка\\Игры и программы\\Ещё одна вложенная папка\\И ещё одна";
    await chooseFolder(installer, long);
    await installer.page.locator(".folder-field", { hasText: "И ещё одна" }).waitFor();
    const shown = await field.evaluate((el) => ({
      overflows: el.scrollWidth > el.clientWidth,
      textOverflow: getComputedStyle(el).textOverflow,
      whiteSpace: getComputedStyle(el).whiteSpace,
    }));
    assert.deepEqual(shown, { overflows: true, textOverflow: "ellipsis", whiteSpace: "nowrap" });
    assert.deepEqual(await size(), shortSize);
    await installer.screenshot("path_long_folder");
  }));

test("one dialog at a time, and its answer counts only while the settings show", () =>
  withInstaller(suite, { answers: { start_installation: { pending: true } } }, async (installer) => {
    const { page } = installer;
    const dialogs = async () => (await installer.calls()).filter((call) => call === "openFolderDialog").length;
    await installer.waitForStep("welcome");
    await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");

    await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    await installer.waitForPending("openFolderDialog");
    assert.equal(await dialogs(), 1);

    // Answered after the user went back: dropped.
    await page.getByRole("button", { name: "НАЗАД" }).click();
    await installer.resolve("openFolderDialog", "D:\\Back");
    await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");
    assert.equal(await installer.text(".folder-field"), kDefaultInstallDir);

    // Answered while the installation runs: every call of the run keeps the folder it started with.
    await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    await installer.waitForPending("openFolderDialog");
    assert.equal(await dialogs(), 2);
    await page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await installer.waitForPending("start_installation");
    await installer.resolve("openFolderDialog", "D:\\Late");
    await page.waitForTimeout(50);
    await installer.resolve("start_installation", null);
    await installer.waitForStep("finished");
    const targets = (await installer.log())
      .filter((entry) => entry.args?.targetPath !== undefined)
      .map((entry) => [entry.command, entry.args.targetPath]);
    assert.deepEqual(targets, [
      ["start_installation", kDefaultInstallDir],
      ["create_shortcut", kDefaultInstallDir],
      ["launch_app", kDefaultInstallDir],
    ]);
  }));
