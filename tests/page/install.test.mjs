// Installation: the calls in order, the progress screen, the success texts and a failed run.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kDefaultInstallDir, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const kStartUp = ["invoke is_uninstaller", "invoke is_silent_update"];
const kLongText = "Лаунчер готов к работе. Вы можете найти его ярлык на рабочем столе.";
const kShortText = "Лаунчер готов к работе.";

async function goToSettings(installer) {
  await installer.waitForStep("welcome");
  await installer.page.getByRole("button", { name: "ДАЛЕЕ" }).click();
  await installer.waitForStep("path");
}

// The native boxes are not displayed; their rows stand for them.
function checkbox(installer, label) {
  return installer.page.getByRole("checkbox", { name: label, includeHidden: true });
}

function progressState(installer) {
  return installer.page.evaluate(() => ({
    status: document.querySelector(".progress-status").textContent,
    percent: document.querySelector(".progress-percent").textContent,
    fillWidth: document.querySelector(".progress-fill").style.width,
    footerButtons: document.querySelectorAll(".footer button").length,
    footerShown: !document.querySelector(".footer").hidden,
  }));
}

// Waits until the bar's width transition has settled and returns fill and track widths in pixels.
async function barWidths(installer) {
  await installer.page.waitForFunction(() => document.querySelector(".progress-fill").getAnimations().length === 0);
  return installer.page.evaluate(() => ({
    fill: document.querySelector(".progress-fill").getBoundingClientRect().width,
    track: document.querySelector(".progress-track").getBoundingClientRect().width,
  }));
}

test("an installation runs its steps in order, with the progress shown as it comes", () =>
  withInstaller(suite, { answers: { start_installation: { pending: true } } }, async (installer) => {
    await goToSettings(installer);
    assert.deepEqual(await installer.footerButtons(), ["НАЗАД", "УСТАНОВИТЬ"]);
    await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await installer.waitForStep("installing");
    await installer.waitForPending("start_installation");

    assert.deepEqual(await progressState(installer), {
      status: "Подготовка...",
      percent: "0%",
      fillWidth: "0%",
      footerButtons: 0,
      footerShown: true,
    });
    assert.equal((await barWidths(installer)).fill, 0);
    await installer.screenshot("installing_0");

    await installer.emit("install_status", "Загрузка файлов...");
    await installer.emit("install_progress", 37);
    assert.equal((await progressState(installer)).status, "Загрузка файлов...");
    assert.equal((await progressState(installer)).percent, "37%");
    await installer.screenshot("installing_37");

    await installer.emit("install_progress", 100);
    const bar = await barWidths(installer);
    assert.equal(bar.fill, bar.track);
    await installer.screenshot("installing_100");

    await installer.resolve("start_installation", null);
    await installer.waitForStep("finished");
    await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);
    assert.deepEqual(await installer.calls(), [
      ...kStartUp,
      "listen install_progress",
      "listen install_status",
      "invoke start_installation",
      "invoke create_shortcut",
      "invoke launch_app",
      "unlisten install_progress",
      "unlisten install_status",
    ]);
    const withFolder = (await installer.log()).filter((entry) => entry.args?.targetPath !== undefined);
    assert.ok(withFolder.every((entry) => entry.args.targetPath === kDefaultInstallDir));
    assert.equal(await installer.text(".done-heading"), "УСТАНОВКА ЗАВЕРШЕНА");
    assert.deepEqual(await installer.footerButtons(), ["ЗАВЕРШИТЬ"]);
    await installer.screenshot("finished");

    await installer.page.getByRole("button", { name: "ЗАВЕРШИТЬ" }).click();
    assert.equal((await installer.calls()).at(-1), "invoke close_app");
  }));

test("the listeners are in place before the installation is asked for", () =>
  withInstaller(suite, { answers: { listen: { pending: true } } }, async (installer) => {
    await goToSettings(installer);
    await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await installer.waitForPending("listen");
    assert.deepEqual((await installer.calls()).slice(2), ["listen install_progress"]);
    await installer.resolve("listen");
    await installer.waitForPending("listen");
    assert.deepEqual((await installer.calls()).slice(2), ["listen install_progress", "listen install_status"]);
    await installer.resolve("listen");
    await installer.waitForStep("finished");
    assert.equal((await installer.calls())[4], "invoke start_installation");
  }));

const kOptionCases = [
  {
    name: "both boxes ticked",
    untick: [],
    answers: {},
    after: ["invoke create_shortcut", "invoke launch_app"],
    text: kLongText,
  },
  {
    name: "both boxes unticked",
    untick: ["Создать ярлык на рабочем столе", "Запустить после установки"],
    answers: {},
    after: [],
    text: kShortText,
    screenshot: "finished_without_shortcut",
  },
  {
    name: "only the launch box ticked",
    untick: ["Создать ярлык на рабочем столе"],
    answers: {},
    after: ["invoke launch_app"],
    text: kShortText,
  },
  {
    name: "shortcut failing",
    untick: [],
    answers: { create_shortcut: { error: "нет рабочего стола" }, launch_app: { error: "не запускается" } },
    after: ["invoke create_shortcut", "invoke launch_app"],
    text: kShortText,
  },
];

for (const options of kOptionCases) {
  test(`success with ${options.name}: follow-up calls and the success text`, () =>
    withInstaller(suite, { answers: options.answers }, async (installer) => {
      await goToSettings(installer);
      for (const label of options.untick) await installer.page.getByText(label).click();
      for (const label of options.untick) {
        assert.equal(await checkbox(installer, label).isChecked(), false);
      }
      if (options.untick.length === 2) await installer.screenshot("path_unticked");
      await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
      await installer.waitForStep("finished");
      await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);
      assert.deepEqual((await installer.calls()).slice(2), [
        "listen install_progress",
        "listen install_status",
        "invoke start_installation",
        ...options.after,
        "unlisten install_progress",
        "unlisten install_status",
      ]);
      assert.equal(await installer.text(".done-text"), options.text);
      if (options.screenshot) await installer.screenshot(options.screenshot);
    }));
}

test("a failed installation shows the error under the bar where it stopped, with no way on", () =>
  withInstaller(suite, { answers: { start_installation: { pending: true } } }, async (installer) => {
    await goToSettings(installer);
    await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await installer.waitForPending("start_installation");
    await installer.emit("install_progress", 42);
    await installer.reject("start_installation", "Не удалось загрузить файлы: сервер недоступен");
    await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);

    assert.deepEqual(await progressState(installer), {
      status: "Ошибка: Не удалось загрузить файлы: сервер недоступен",
      percent: "42%",
      fillWidth: "42%",
      footerButtons: 0,
      footerShown: true,
    });
    assert.equal(await installer.page.locator(".content").getAttribute("data-step"), "installing");
    assert.deepEqual((await installer.calls()).slice(2), [
      "listen install_progress",
      "listen install_status",
      "invoke start_installation",
      "unlisten install_progress",
      "unlisten install_status",
    ]);
    await installer.screenshot("installing_failed");
  }));

// The support log's place is told only under an error, and only when the user asked for a log.
const kLogPath = "C:\\Users\\Пётр\\AppData\\Local\\Temp\\korvalis-installer-2027-01-03-104700.log";
for (const { name, supportLog, outcome, shown } of [
  { name: "a failed run with a log says where it is", supportLog: kLogPath, outcome: "reject", shown: true },
  { name: "a failed run without a log says nothing of one", supportLog: undefined, outcome: "reject", shown: false },
  { name: "a run that succeeds says nothing of the log", supportLog: kLogPath, outcome: "resolve", shown: false },
]) {
  test(name, () =>
    withInstaller(
      suite,
      { answers: { start_installation: { pending: true } }, platform: { supportLog } },
      async (installer) => {
        await goToSettings(installer);
        await installer.page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
        await installer.waitForPending("start_installation");
        const log = installer.page.locator(".progress-log");
        assert.equal(await log.isHidden(), true, "hidden while the run goes on");
        if (outcome === "reject") await installer.reject("start_installation", "Сервер вернул ошибку: 404");
        else await installer.resolve("start_installation", null);
        await installer.page.waitForFunction(() => window.__fake.listenerCount() === 0);
        assert.equal(await log.isVisible(), shown);
        if (shown) {
          assert.equal(await log.textContent(), `Журнал установки: ${kLogPath}`);
          await installer.screenshot("installing_failed_with_log");
        }
      },
    ));
}

test("going back to the greeting keeps the folder and both boxes", () =>
  withInstaller(suite, { answers: { openFolderDialog: { value: "D:\\Games" } } }, async (installer) => {
    await goToSettings(installer);
    await installer.page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    await installer.page.locator(".folder-field", { hasText: "D:\\Games\\KORVALIS" }).waitFor();
    await installer.page.getByText("Запустить после установки").click();

    await installer.page.getByRole("button", { name: "НАЗАД" }).click();
    await installer.waitForStep("welcome");
    assert.deepEqual(await installer.footerButtons(), ["ДАЛЕЕ"]);
    await installer.page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await installer.waitForStep("path");

    assert.equal(await installer.text(".folder-field"), "D:\\Games\\KORVALIS");
    assert.equal(await checkbox(installer, "Создать ярлык на рабочем столе").isChecked(), true);
    assert.equal(await checkbox(installer, "Запустить после установки").isChecked(), false);
  }));

// Ways a press that began on "ДАЛЕЕ" reaches "УСТАНОВИТЬ", which takes its place at once.
const kCarriedPresses = [
  ["a double click", async (page, { x, y }) => page.mouse.dblclick(x, y)],
  [
    "the second press of a double click held a while",
    async (page, { x, y }) => {
      await page.mouse.click(x, y);
      await page.mouse.down({ clickCount: 2 });
      await page.waitForTimeout(300);
      await page.mouse.up({ clickCount: 2 });
    },
  ],
  [
    "Enter held down",
    async (page) => {
      await page.locator(".footer .main-button").focus();
      await page.keyboard.down("Enter");
      await page.keyboard.down("Enter");
      await page.keyboard.down("Enter");
      await page.keyboard.up("Enter");
    },
  ],
];

for (const [name, press] of kCarriedPresses) {
  test(`${name} on "ДАЛЕЕ" shows the settings and installs nothing`, () =>
    withInstaller(suite, {}, async (installer) => {
      const { page } = installer;
      await installer.waitForStep("welcome");
      const box = await page.locator(".footer .main-button").boundingBox();
      await press(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
      await installer.waitForStep("path");
      await page.waitForTimeout(100);
      assert.equal(await page.locator(".content").getAttribute("data-step"), "path");
      assert.deepEqual(await installer.calls(), kStartUp);

      // A deliberate click on the same place still installs.
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await installer.waitForStep("finished");
    }));
}
