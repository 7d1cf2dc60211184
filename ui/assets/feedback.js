// The departing user's feedback: the reasons offered and the request that carries the answer.

export const kReasons = [
  "Сложно начать",
  "Лаги / Фризы",
  "Не хватает онлайна",
  "Мало контента",
  "Переход на другой сервер",
  "Другое",
];

export const kDefaultReason = "Не хватает онлайна";

const kNoComment = "Без комментариев";

// Exactly two members, in this order; a comment of spaces is sent as typed.
export function feedbackBody(reason, comment) {
  return JSON.stringify({ reason, text: comment !== "" ? comment : kNoComment });
}

// Resolves with true when the service accepted the feedback (a 2xx answer), false otherwise.
export async function sendFeedback(url, reason, comment) {
  try {
    const response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: feedbackBody(reason, comment),
    });
    if (!response.ok) console.error(`feedback: service answered ${response.status}`);
    return response.ok;
  } catch (error) {
    console.error("feedback: request failed", error);
    return false;
  }
}
