// Removal: confirmation, the calls in order, the progress screen and a failed removal.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const kInstalledAt = "D:\\Games\\KORVALIS";
const kUninstaller = {
  is_uninstaller: { value: true },
  get_current_dir: { value: kInstalledAt },
  uninstall: { pending: true },
};

async function startRemoval(installer) {
  await installer.waitForStep("uninstall_prompt");
  await installer.page.locator(".footer .main-button").click();
  await installer.waitForStep("uninstalling");
  await installer.waitForPending("uninstall");
}

function progressState(installer) {
  return installer.page.evaluate(() => ({
    heading: document.querySelector(".progress-heading").textContent,
    status: document.querySelector(".progress-status").textContent,
    percent: document.querySelector(".progress-percent").textContent,
    footerButtons: document.querySelectorAll(".footer button").length,
  }));
}

test("a confirmed removal reports its progress and moves on to the feedback form", () =>
  withInstaller(suite, { answers: kUninstaller }, async (installer) => {
    await installer.waitForStep("uninstall_prompt");
    assert.deepEqual(await installer.footerButtons(), ["УДАЛИТЬ"]);
    await startRemoval(installer);
    assert.deepEqual(await progressState(installer), {
      heading: "Удаление системы",
      status: "Подготовка...",
      percent: "0%",
      footerButtons: 0,
    });

    await installer.emit("install_status", "Удаление файлов...");
    await installer.emit("install_progress", 60);
    assert.deepEqual(await progressState(installer), {
      heading: "Удаление системы",
      status: "Удаление файлов...",
      percent: "60%",
      footerButtons: 0,
    });
    await installer.screenshot("uninstalling");

    await installer.resolve("uninstall", null);
    await installer.waitForStep("feedback");
    await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);
    assert.deepEqual(await installer.calls(), [
      "invoke is_uninstaller",
      "invoke is_silent_update",
      "invoke get_current_dir",
      "listen install_progress",
      "listen install_status",
      "invoke uninstall",
      "unlisten install_progress",
      "unlisten install_status",
    ]);
    const removal = (await installer.log()).find((entry) => entry.command === "uninstall");
    assert.deepEqual(removal.args, { targetPath: kInstalledAt });
    assert.equal(await installer.page.locator(".footer").isHidden(), true);
  }));

test("a failed removal shows the error and stays, with no way on", () =>
  withInstaller(suite, { answers: kUninstaller }, async (installer) => {
    await startRemoval(installer);
    await installer.emit("install_progress", 25);
    await installer.reject("uninstall", "Не удалось удалить файлы");
    await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);

    assert.deepEqual(await progressState(installer), {
      heading: "Удаление системы",
      status: "Ошибка: Не удалось удалить файлы",
      percent: "25%",
      footerButtons: 0,
    });
    assert.equal(await installer.page.locator(".content").getAttribute("data-step"), "uninstalling");
    assert.deepEqual((await installer.calls()).slice(-2), ["unlisten install_progress", "unlisten install_status"]);
    await installer.screenshot("uninstalling_failed");
  }));
