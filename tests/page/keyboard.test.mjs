// The keyboard and assistive technology: installing and removing without a mouse, what each screen
// focuses, and what the progress screen and the feedback form tell a screen reader.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kFeedbackPath, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

// What has the focus: its role and accessible name as a screen reader would say them, short.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const role = el.getAttribute("role") ?? (el.type === "checkbox" ? "checkbox" : el.tagName.toLowerCase());
    const name = el.closest("label")?.textContent ?? el.textContent;
    return `${role} ${name.trim()}`.trim();
  });
}

test("an installation by keyboard alone: Tab reaches the boxes, Space ticks, each screen focuses its main control", () =>
  withInstaller(suite, { answers: { start_installation: { pending: true } } }, async (installer) => {
    const { page } = installer;
    await installer.waitForStep("welcome");
    // The window buttons are skipped.
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "button ДАЛЕЕ");
    await page.keyboard.press("Enter");
    await installer.waitForStep("path");
    assert.equal(await focused(page), "button УСТАНОВИТЬ");

    const order = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press("Shift+Tab");
      order.unshift(await focused(page));
    }
    assert.deepEqual(order, [
      "button ИЗМЕНИТЬ ПАПКУ",
      "checkbox Создать ярлык на рабочем столе",
      "checkbox Запустить после установки",
      "button НАЗАД",
    ]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Space");
    const launch = page.getByRole("checkbox", { name: "Запустить после установки" });
    assert.equal(await launch.isChecked(), false);
    assert.equal(await page.locator(".check-row.checked").count(), 1);
    await installer.screenshot("path_keyboard_focus");

    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await installer.waitForPending("start_installation");
    const bar = page.getByRole("progressbar", { name: "Установка системы" });
    assert.equal(await focused(page), "progressbar");
    assert.equal(await bar.evaluate((el) => el === document.activeElement), true);
    await installer.emit("install_progress", 37);
    await installer.emit("install_status", "Загрузка файлов...");
    assert.deepEqual(
      await bar.evaluate((el) => ["aria-valuemin", "aria-valuemax", "aria-valuenow"].map((a) => el.getAttribute(a))),
      ["0", "100", "37"],
    );
    const status = page.getByRole("status");
    assert.equal(await status.getAttribute("aria-live"), "polite");
    assert.equal(await status.innerText(), "Загрузка файлов...");

    await installer.resolve("start_installation", null);
    await installer.waitForStep("finished");
    assert.equal(await focused(page), "button ЗАВЕРШИТЬ");
    assert.ok(!(await installer.calls()).includes("invoke launch_app"));
    await page.keyboard.press("Enter");
    assert.equal((await installer.calls()).at(-1), "invoke close_app");
  }));

test("a failed run's error is in the live status line", () =>
  withInstaller(suite, { answers: { start_installation: { error: "нет места" } } }, async (installer) => {
    const { page } = installer;
    await installer.waitForStep("welcome");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.getByRole("status").filter({ hasText: "Ошибка: нет места" }).waitFor();
  }));

test("a removal and the feedback form by keyboard: the reason list opens, moves, chooses and closes", () =>
  withInstaller(suite, { answers: { is_uninstaller: { value: true } } }, async (installer) => {
    const { page } = installer;
    const bodies = [];
    await page.route(`**${kFeedbackPath}`, (route) => {
      bodies.push(route.request().postData());
      return route.fulfill({ status: 200 });
    });
    await installer.waitForStep("uninstall_prompt");
    // Start-up moved the wizard to this screen, so its main control has the focus already.
    assert.equal(await focused(page), "button УДАЛИТЬ");
    await page.keyboard.press("Enter");
    await installer.waitForStep("feedback");

    const field = page.getByRole("combobox", { name: "Подскажите, что вам не понравилось или что нам стоит улучшить?" });
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    const expanded = () => field.getAttribute("aria-expanded");
    const pointed = () => page.locator(".reason-item.active").innerText();

    await page.keyboard.press("Enter");
    assert.equal(await expanded(), "true");
    assert.equal(await pointed(), "Не хватает онлайна");
    assert.equal(await page.getByRole("option", { selected: true }).innerText(), "Не хватает онлайна");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await pointed(), "Переход на другой сервер");
    await installer.screenshot("feedback_keyboard_reasons");
    // Escape closes without choosing.
    await page.keyboard.press("Escape");
    assert.equal(await expanded(), "false");
    assert.equal(await page.locator(".reason-selected").innerText(), "Не хватает онлайна");

    // An arrow opens as well; the last item is scrolled into the list's view.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    assert.equal(await pointed(), "Другое");
    await page.locator(".reason-item.active").evaluate((item) => {
      const list = item.parentElement.getBoundingClientRect();
      const box = item.getBoundingClientRect();
      if (box.top < list.top || box.bottom > list.bottom + 1) throw new Error("the pointed reason is out of view");
    });
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    assert.equal(await expanded(), "false");
    assert.equal(await page.locator(".reason-selected").innerText(), "Переход на другой сервер");

    await page.keyboard.press("Tab");
    await page.keyboard.type("медленно");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await installer.waitForStep("feedback_done");
    assert.deepEqual(bodies, ['{"reason":"Переход на другой сервер","text":"медленно"}']);
    assert.equal(await focused(page), "h1 СПАСИБО!");
  }));
