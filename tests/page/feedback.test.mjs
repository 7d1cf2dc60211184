// Feedback form: reasons list, the request body, one request per press, skipping, and the thank-you texts.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { kFeedbackPath, startSuite, withInstaller } from "./support/harness.mjs";

let suite;
before(async () => {
  suite = await startSuite();
});
after(() => suite?.close());

const kReasons = [
  "Сложно начать",
  "Лаги / Фризы",
  "Не хватает онлайна",
  "Мало контента",
  "Переход на другой сервер",
  "Другое",
];
const kSentText = "Ваш отзыв успешно отправлен. Желаем удачи!";
const kNotSentText = "К сожалению, отправить отзыв не удалось. Желаем удачи!";

// Opens the page as the uninstaller and removes at once, which leads to the form.
async function openFeedback(installer) {
  await installer.waitForStep("uninstall_prompt");
  await installer.page.locator(".footer .main-button").click();
  await installer.waitForStep("feedback");
}

// Records every feedback request; answer(route) decides what the service does (default: 200).
async function captureFeedback(installer, answer = (route) => route.fulfill({ status: 200, body: "{}" })) {
  const requests = [];
  await installer.page.route(`**${kFeedbackPath}`, (route) => {
    const request = route.request();
    requests.push({
      url: request.url(),
      method: request.method(),
      contentType: request.headers()["content-type"],
      body: request.postData(),
    });
    return answer(route);
  });
  return requests;
}

const kUninstaller = { answers: { is_uninstaller: { value: true } } };

const kBodies = [
  { name: "untouched form", comment: null, reason: null, body: '{"reason":"Не хватает онлайна","text":"Без комментариев"}' },
  { name: "comment typed and erased", comment: "", reason: "Мало контента", body: '{"reason":"Мало контента","text":"Без комментариев"}' },
  { name: "spaces only", comment: "   ", reason: null, body: '{"reason":"Не хватает онлайна","text":"   "}' },
  {
    name: "reason and comment",
    comment: 'Тормозит "всё"\nи вылетает',
    reason: "Лаги / Фризы",
    body: '{"reason":"Лаги / Фризы","text":"Тормозит \\"всё\\"\\nи вылетает"}',
  },
];

for (const form of kBodies) {
  test(`the request carries exactly the reason and the text: ${form.name}`, () =>
    withInstaller(suite, kUninstaller, async (installer) => {
      await openFeedback(installer);
      const requests = await captureFeedback(installer);
      if (form.reason) {
        await installer.page.locator(".reason-field").click();
        await installer.page.locator(".reason-item", { hasText: form.reason }).click();
      }
      if (form.comment !== null) {
        await installer.page.locator(".comment-box").fill("черновик");
        await installer.page.locator(".comment-box").fill(form.comment);
      }
      await installer.page.getByRole("button", { name: "ОТПРАВИТЬ ОТЗЫВ" }).click();
      await installer.waitForStep("feedback_done");

      assert.deepEqual(requests, [
        {
          url: suite.server.url + kFeedbackPath,
          method: "POST",
          contentType: "application/json",
          body: form.body,
        },
      ]);
      assert.equal(await installer.text(".done-heading"), "СПАСИБО!");
      assert.equal(await installer.text(".done-text"), kSentText);
      assert.equal(await installer.page.locator(".footer").isHidden(), true);
    }));
}

test("the reasons list opens on the field, stays open on other clicks and closes on a choice", () =>
  withInstaller(suite, kUninstaller, async (installer) => {
    await openFeedback(installer);
    await installer.screenshot("feedback");
    const field = installer.page.locator(".reason-field");
    assert.equal(await installer.text(".reason-selected"), "Не хватает онлайна");

    await field.click();
    const items = installer.page.locator(".reason-item");
    assert.deepEqual(await items.allInnerTexts(), kReasons);
    assert.deepEqual(await installer.page.locator(".reason-item.selected").allInnerTexts(), ["Не хватает онлайна"]);
    await installer.screenshot("feedback_reasons_open");

    // Only the field or a choice closes the list.
    await installer.page.locator(".feedback-heading").click();
    await installer.page.locator(".feedback-caption").click();
    assert.equal(await items.count(), 6);
    await field.click();
    assert.equal(await items.count(), 0);

    await field.click();
    // The list scrolls: the last reason is below its visible part until scrolled to.
    await items.last().click();
    assert.equal(await items.count(), 0);
    assert.equal(await installer.text(".reason-selected"), "Другое");
  }));

test("a double click sends one request and the button stays disabled until the answer", () =>
  withInstaller(suite, kUninstaller, async (installer) => {
    await openFeedback(installer);
    let answerNow;
    const answered = new Promise((resolve) => (answerNow = resolve));
    const requests = await captureFeedback(installer, async (route) => {
      await answered;
      await route.fulfill({ status: 204 });
    });
    const send = installer.page.locator(".send-button");
    await send.dblclick();
    await installer.page.waitForFunction(() => document.querySelector(".send-button").disabled);
    assert.equal(await send.innerText(), "ОТПРАВКА...");
    assert.equal(await send.locator("svg.spinner").count(), 1);
    await installer.screenshot("feedback_sending");

    answerNow();
    await installer.waitForStep("feedback_done");
    assert.equal(requests.length, 1);
    assert.equal(await installer.text(".done-text"), kSentText);
    await installer.screenshot("feedback_done");
  }));

test("skipping closes the program at once, also while a request is in flight", () =>
  withInstaller(suite, kUninstaller, async (installer) => {
    await openFeedback(installer);
    const requests = await captureFeedback(installer, () => new Promise(() => {}));
    await installer.page.getByRole("button", { name: "ПРОПУСТИТЬ" }).click();
    assert.equal((await installer.calls()).at(-1), "invoke close_app");
    assert.equal(requests.length, 0);

    await installer.page.getByRole("button", { name: "ОТПРАВИТЬ ОТЗЫВ" }).click();
    await installer.page.waitForFunction(() => document.querySelector(".send-button").disabled);
    await installer.page.getByRole("button", { name: "ПРОПУСТИТЬ" }).click();
    await installer.page.locator(".window-close").click();
    assert.deepEqual((await installer.calls()).slice(-3), ["invoke close_app", "invoke close_app", "invoke close_app"]);
    assert.equal(requests.length, 1);
  }));

const kFailures = [
  { name: "network error", answer: (route) => route.abort("connectionrefused") },
  { name: "server error", answer: (route) => route.fulfill({ status: 500, body: "oops" }) },
  { name: "not found", answer: (route) => route.fulfill({ status: 404 }) },
];

for (const failure of kFailures) {
  test(`a feedback that could not be sent is not thanked for as sent: ${failure.name}`, () =>
    withInstaller(suite, kUninstaller, async (installer) => {
      await openFeedback(installer);
      await captureFeedback(installer, failure.answer);
      await installer.page.getByRole("button", { name: "ОТПРАВИТЬ ОТЗЫВ" }).click();
      await installer.waitForStep("feedback_done");
      assert.equal(await installer.text(".done-heading"), "СПАСИБО!");
      assert.equal(await installer.text(".done-text"), kNotSentText);
      if (failure.name === "network error") await installer.screenshot("feedback_done_not_sent");
    }));
}
