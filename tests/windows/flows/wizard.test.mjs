// The whole wizard through the Windows installer under Wine: its own page in a real Chromium behind the stand-in
// runtime, clicked as a user clicks it; the system's programs and the bundle's launcher are recorders. The
// removal works on the silent update's installation, so the file runs in order.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import {
  kOrigin,
  prefixPath,
  readRecords,
  recordSystemPrograms,
  runFlow,
  setDisplayScale,
  setting,
  waitFor,
} from "./support/flow.mjs";

// A Cyrillic folder with an apostrophe: quoting, UTF-16 and the page's text all on the way.
const kInstalled = "C:\\Игры д'Артаньяна\\KORVALIS";
const kPicked = "C:\\Папка д'Артаньяна";
const kRecordFile = "C:\\korvalis-flows\\records.jsonl";
const kFeedbackPath = "/api/launcher/auth/feedback";
const kFailureLog = "C:\\korvalis-flows\\failure.log";
const kWithoutRuntime = "C:\\Игры без WebView2\\KORVALIS";

let restoreSystemPrograms;
before(async () => {
  for (const folder of [kInstalled, kPicked, kWithoutRuntime, "C:\\korvalis-flows"]) await rm(prefixPath(folder), { recursive: true, force: true });
  await mkdir(prefixPath(kPicked), { recursive: true });
  await mkdir(prefixPath("C:\\korvalis-flows"), { recursive: true });
  restoreSystemPrograms = await recordSystemPrograms();
});
after(() => restoreSystemPrograms?.());

// Each flow's own record file, so that one flow's late children never count in another.
let recordCount = 0;
function recordFile() {
  recordCount += 1;
  return kRecordFile.replace(".jsonl", `-${recordCount}.jsonl`);
}

function environment(records, server = setting("KORVALIS_TEST_FLOW_SERVER")) {
  return {
    KORVALIS_SERVER_URL: server,
    KORVALIS_FEEDBACK_URL: setting("KORVALIS_TEST_FLOW_SERVER"),
    KORVALIS_RECORD_FILE: records,
  };
}

const scripts = (records) => records.filter((record) => /powershell\.exe$/i.test(record.program)).map((record) => record.argv.at(-1));

// Waits until every record `wanted` names is there: [description, predicate] pairs.
async function waitForRecords(file, wanted) {
  let records = [];
  try {
    return await waitFor(`the records: ${wanted.map(([name]) => name).join(", ")}`, async () => {
      records = await readRecords(prefixPath(file));
      return wanted.every(([, found]) => records.some(found)) ? records : undefined;
    });
  } catch (error) {
    error.message += `; recorded: ${JSON.stringify(records, null, 1)}`;
    throw error;
  }
}

const isScript = (text) => (record) => /powershell\.exe$/i.test(record.program) && record.argv.at(-1).includes(text);

// Every distinct percentage the bar showed, from now on.
function watchProgress(page) {
  return page.evaluate(() => {
    window.__percentages = [];
    const percent = document.querySelector(".progress-percent");
    const note = () => {
      if (window.__percentages.at(-1) !== percent.textContent) window.__percentages.push(percent.textContent);
    };
    note();
    new MutationObserver(note).observe(percent, { childList: true, characterData: true, subtree: true });
  });
}

test("a silent update into a Cyrillic folder with an apostrophe runs from the splash to finished with no click", () => {
  const records = recordFile();
  return runFlow(
    "silent_update",
    { args: ["/S", "--install-dir", kInstalled], env: environment(records) },
    async (flow) => {
      const page = await flow.open();
      await flow.screenshot("silent_splash");
      await flow.waitForStep("finished");
      await flow.screenshot("silent_finished");

      const folder = prefixPath(kInstalled);
      assert.deepEqual(await readFile(join(folder, "uninstall.exe")), await readFile(setting("KORVALIS_FLOW_INSTALLER")));
      assert.deepEqual(await readFile(join(folder, "korvalis_launcher.exe")), await readFile(setting("KORVALIS_FLOW_LAUNCHER")));
      assert.equal(existsSync(join(folder, "resources", "readme.txt")), true);

      const recorded = await waitForRecords(records, [
        ["registration", isScript("Set-ItemProperty")],
        ["shortcut", isScript("WScript.Shell")],
        ["launcher start", (record) => /korvalis_launcher\.exe$/i.test(record.program)],
      ]);
      const registration = scripts(recorded).find((script) => script.includes("Set-ItemProperty"));
      // The apostrophe doubled inside PowerShell's single quotes; the uninstaller's path quoted as a command line.
      assert.match(registration, /'C:\\Игры д''Артаньяна\\KORVALIS\\korvalis_launcher\.exe,0'/);
      assert.match(registration, /'"C:\\Игры д''Артаньяна\\KORVALIS\\uninstall\.exe"'/);
      const shortcut = scripts(recorded).find((script) => script.includes("WScript.Shell"));
      assert.match(shortcut, /C:\\Игры д''Артаньяна\\KORVALIS\\korvalis_launcher\.exe/);
      const launcher = recorded.find((record) => /korvalis_launcher\.exe$/i.test(record.program));
      assert.equal(launcher.program, `${kInstalled}\\korvalis_launcher.exe`);
      assert.equal(launcher.cwd, kInstalled);

      await page.getByRole("button", { name: "ЗАВЕРШИТЬ" }).click();
      assert.equal(await flow.exitCode(), 0);
    },
  );
});

test("an interactive installation: the folder through the picker, the bar moving with the real events, finished", (t) => {
  const records = recordFile();
  return runFlow("interactive_installation", { env: environment(records) }, async (flow) => {
    const page = await flow.open();
    await flow.waitForStep("welcome");
    // Served by the shell as Chromium takes it: every module script ran and the logo is there.
    assert.equal(new URL(page.url()).origin, kOrigin);
    assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]), [854, 440, 1]);
    assert.equal(await page.locator(".brand-logo").evaluate((image) => image.naturalWidth > 0), true);
    assert.equal(await page.evaluate(() => fetch("/assets/no-such-file.js").then((response) => response.status)), 404);
    // The web view has the focus the shell gave it.
    assert.equal(await page.evaluate(() => document.hasFocus()), true);
    await flow.screenshot("welcome");
    // The page never leaves its origin: the shell cancels the navigation, the wizard stays.
    await page.evaluate(() => {
      location.href = "https://korvalis.example/";
    });
    await page.waitForTimeout(500);
    assert.equal(page.url(), `${kOrigin}/index.html`);
    await flow.waitForStep("welcome");

    await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
    await flow.waitForStep("path");
    assert.equal(await page.locator(".folder-field").innerText(), "C:\\Games\\KORVALIS");
    await page.getByRole("button", { name: "ИЗМЕНИТЬ ПАПКУ" }).click();
    const dialog = await flow.folderDialog(kPicked);
    assert.equal(dialog.ok?.closed, true, JSON.stringify(dialog));
    assert.equal(dialog.ok.title, "Выберите папку для установки");
    const chosen = `${kPicked}\\KORVALIS`;
    await waitFor("the chosen folder in the field", async () => (await page.locator(".folder-field").innerText()) === chosen);
    await flow.screenshot("path_chosen");

    await page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
    await flow.waitForStep("installing");
    await watchProgress(page);
    await flow.waitForStep("finished");
    const percentages = await page.evaluate(() => window.__percentages);
    t.diagnostic(`the bar showed ${percentages.join(" ")}`);
    // Real events from the download's and the unpacking's threads, in order, up to the full bar.
    assert.equal(percentages.at(-1), "100%", percentages.join(" "));
    assert.ok(percentages.length >= 3, percentages.join(" "));
    const numbers = percentages.map((text) => Number.parseInt(text, 10));
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), percentages.join(" "));
    await flow.screenshot("finished");

    assert.equal(existsSync(join(prefixPath(chosen), "korvalis_launcher.exe")), true);
    await waitForRecords(records, [["launcher start", (record) => record.program === `${chosen}\\korvalis_launcher.exe`]]);
    await page.getByRole("button", { name: "ЗАВЕРШИТЬ" }).click();
    assert.equal(await flow.exitCode(), 0);
  });
});

test("a removal from uninstall.exe: prompt, removal, feedback with a reason and a comment, self-deletion", () => {
  const records = recordFile();
  const comment = "Тормозит «всё» и вылетает";
  return runFlow(
    "removal",
    { program: join(prefixPath(kInstalled), "uninstall.exe"), env: environment(records) },
    async (flow) => {
      const page = await flow.open();
      await flow.waitForStep("uninstall_prompt");
      await flow.screenshot("uninstall_prompt");
      await page.getByRole("button", { name: "УДАЛИТЬ" }).click();
      await flow.waitForStep("feedback");
      assert.equal(existsSync(join(prefixPath(kInstalled), "korvalis_launcher.exe")), false);
      await page.locator(".reason-field").click();
      await page.locator(".reason-item", { hasText: "Лаги / Фризы" }).click();
      await page.locator(".comment-box").fill(comment);
      await flow.screenshot("feedback");
      await page.getByRole("button", { name: "ОТПРАВИТЬ ОТЗЫВ" }).click();
      await flow.waitForStep("feedback_done");
      assert.equal(await page.locator(".content").innerText().then((text) => text.includes("успешно отправлен")), true);
      await flow.screenshot("feedback_done");

      // The service saw the page's origin twice: in the preflight and in the request.
      const serverLog = await readFile(setting("KORVALIS_TEST_FLOW_SERVER_LOG"), "utf8");
      assert.match(serverLog, new RegExp(`OPTIONS ${kFeedbackPath} -> 204 origin=${kOrigin}`));
      assert.match(serverLog, new RegExp(`POST ${kFeedbackPath} -> 200 origin=${kOrigin}`));
      const feedback = (await readFile(join(setting("KORVALIS_TEST_FLOW_SERVER_FILES"), "feedback.jsonl"), "utf8"))
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line));
      assert.deepEqual(feedback.at(-1), { reason: "Лаги / Фризы", text: comment });

      await page.getByRole("button", { name: "Закрыть" }).click();
      assert.equal(await flow.exitCode(), 0);
      const recorded = await waitForRecords(records, [
        ["launcher stopped", (record) => /taskkill\.exe$/i.test(record.program)],
        ["registration removed", isScript("CurrentVersion\\Uninstall\\KORVALIS")],
        ["self-deletion", isScript("\\uninstall.exe'")],
      ]);
      const taskkill = recorded.find((record) => /taskkill\.exe$/i.test(record.program));
      assert.deepEqual(taskkill.argv.slice(1), ["/F", "/IM", "korvalis_launcher.exe"]);
      const selfDeletion = scripts(recorded).find((script) => script.includes("\\uninstall.exe'"));
      assert.match(selfDeletion, /-LiteralPath 'C:\\Игры д''Артаньяна\\KORVALIS\\uninstall\.exe'/);
    },
  );
});

test("a failed download shows its error, and closing ends the process with 0 (at a display scale of 150%)", async () => {
  const records = recordFile();
  // The window's physical size at 144 DPI is the page's 854 × 440 at a device pixel ratio of 1.5.
  await setDisplayScale(144);
  try {
    await runFlow(
      "failure",
      { args: [`/LOG=${kFailureLog}`], env: environment(records, setting("KORVALIS_TEST_MISSING_SERVER")) },
      failedDownload,
    );
  } finally {
    await setDisplayScale(96);
  }
});

async function failedDownload(flow) {
  const page = await flow.open();
  await flow.waitForStep("welcome");
  assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]), [854, 440, 1.5]);
  await page.getByRole("button", { name: "ДАЛЕЕ" }).click();
  await flow.waitForStep("path");
  await page.getByRole("button", { name: "УСТАНОВИТЬ" }).click();
  const status = page.locator(".progress-status");
  await waitFor("the error on the page", async () => (await status.innerText()).startsWith("Ошибка: "));
  assert.match(await status.innerText(), /404/);
  // The log the user asked for is named under the error, and holds it.
  assert.equal(await page.locator(".progress-log").innerText(), `Журнал установки: ${kFailureLog}`);
  await flow.screenshot("failure");
  await page.getByRole("button", { name: "Закрыть" }).click();
  assert.equal(await flow.exitCode(), 0);
  const log = await readFile(prefixPath(kFailureLog), "utf8");
  assert.match(log, /installation failed: Сервер вернул ошибку: 404/);
  assert.match(log, /web view: WebView2 runtime /);
  assert.match(log, /exit code 0/);
}

test("a crashed page: the shell hears it as a failed process, says so and ends with 101", () =>
  runFlow("crashed_page", { env: environment(recordFile()) }, async (flow) => {
    const page = await flow.open();
    await flow.waitForStep("welcome");
    const session = await page.context().newCDPSession(page);
    session.send("Page.crash").catch(() => {});
    // The shell's message box, answered as a user answers it.
    const box = await flow.folderDialog(null);
    assert.equal(box.ok?.title, "KORVALIS Installer", JSON.stringify(box));
    assert.equal(await flow.exitCode(), 101);
    assert.match(flow.stderr, /the page's process ended/);
  }));

test("a silent update on a machine without the web view runtime installs with no window and exits 0", () => {
  const records = recordFile();
  const log = "C:\\korvalis-flows\\without-runtime.log";
  return runFlow(
    "silent_update_without_runtime",
    {
      args: ["/S", "--install-dir", kWithoutRuntime, `/LOG=${log}`],
      // Nothing chosen and nothing registered: the runtime is missing.
      env: { ...environment(records), WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: "" },
    },
    async (flow) => {
      assert.equal(await flow.exitCode(), 0, flow.stderr);
      const folder = prefixPath(kWithoutRuntime);
      assert.deepEqual(await readFile(join(folder, "korvalis_launcher.exe")), await readFile(setting("KORVALIS_FLOW_LAUNCHER")));
      assert.equal(existsSync(join(folder, "uninstall.exe")), true);
      await waitForRecords(records, [
        ["registration", isScript("Set-ItemProperty")],
        ["shortcut", isScript("WScript.Shell")],
        ["launcher start", (record) => record.program === `${kWithoutRuntime}\\korvalis_launcher.exe`],
      ]);
      const text = await readFile(prefixPath(log), "utf8");
      assert.match(text, /no web view runtime: the silent update runs without a window/);
      assert.match(text, /exit code 0/);
    },
  );
});
