// Draws the wizard: the frame every state shares and one screen per state, updated in place as the state changes.

import { h, lineIcon, spinner } from "./dom.js";
import { kReasons } from "./feedback.js";

const kIcons = {
  minimize: "M20 12H4",
  close: "M6 18L18 6M6 6l12 12",
  download: "M4 16v1a3 3 0 003 3h10a3 3 0 003-3v-1m-4-4l-4 4m0 0l-4-4m4 4V4",
  bin: "M19 7l-.867 12.142A2 2 0 0116.138 21H7.862a2 2 0 01-1.995-1.858L5 7m5 4v6m4-6v6m1-10V4a1 1 0 00-1-1h-4a1 1 0 00-1 1v3M4 7h16",
  check: "M5 13l4 4L19 7",
  chevron: "M19 9l-7 7-7-7",
};

const kSuccessText = {
  withShortcut: "Лаунчер готов к работе. Вы можете найти его ярлык на рабочем столе.",
  withoutShortcut: "Лаунчер готов к работе.",
};

const kThanksText = {
  sent: "Ваш отзыв успешно отправлен. Желаем удачи!",
  notSent: "К сожалению, отправить отзыв не удалось. Желаем удачи!",
};

const kMainLabels = {
  welcome: "ДАЛЕЕ",
  path: "УСТАНОВИТЬ",
  finished: "ЗАВЕРШИТЬ",
  uninstall_prompt: "УДАЛИТЬ",
};

// A footer button acts only on a click whose press began on it: the second click of a double click, or a
// press held while the screen changed, would otherwise land on the next screen's button in the same place.
// Clicks from the keyboard or assistive technology carry no press (detail 0) and act; a held key's
// repeats do not, for the same reason.
function footerButton(className, label, action) {
  let pressed = false;
  return h("button", {
    className,
    text: label,
    attrs: { type: "button" },
    on: {
      mousedown: (event) => {
        pressed = event.button === 0 && event.detail <= 1;
      },
      keydown: (event) => {
        if (event.repeat && (event.key === "Enter" || event.key === " ")) event.preventDefault();
      },
      click: (event) => {
        const fromPress = event.detail > 0;
        if (fromPress && !pressed) return;
        pressed = false;
        action();
      },
    },
  });
}

function iconTile(tone, iconPath, { size, strokeWidth }) {
  return h(
    "div",
    { className: `icon-tile tone-${tone}` },
    h("div", { className: "icon-glow" }),
    h("div", { className: "icon-square" }, lineIcon(iconPath, { size, strokeWidth })),
  );
}

function titleStrip(actions) {
  const windowButton = (kind, label, action) =>
    h(
      "button",
      {
        className: `window-button window-${kind}`,
        attrs: { type: "button", tabindex: "-1", "data-no-drag": "", "aria-label": label },
        on: { click: action },
      },
      lineIcon(kIcons[kind], { size: 16, strokeWidth: 2 }),
    );
  return h(
    "header",
    { className: "title-strip", attrs: { "data-drag-region": "" } },
    h(
      "div",
      { className: "brand" },
      h("img", { className: "brand-logo", attrs: { src: "logo.png", alt: "KORVALIS", width: 26, height: 26 } }),
      h("span", { className: "brand-word", text: "KORVALIS" }),
    ),
    h(
      "div",
      { className: "window-buttons" },
      windowButton("minimize", "Свернуть", actions.minimize),
      windowButton("close", "Закрыть", actions.close),
    ),
  );
}

// Greeting and removal prompt share one layout: tile, heading, paragraph.
function promptScreen({ tone, icon, heading, text }) {
  return {
    el: h(
      "div",
      { className: "screen screen-prompt" },
      iconTile(tone, icon, { size: 40, strokeWidth: 1.5 }),
      h("h1", { className: "prompt-heading", text: heading }),
      h("p", { className: "prompt-text", text }),
    ),
  };
}

// The native check box stays in the document, visually hidden, for the keyboard and assistive technology;
// the drawn box beside it shows its state.
function checkRow(label, action) {
  const input = h("input", { className: "native-check", attrs: { type: "checkbox" }, on: { change: action } });
  const row = h(
    "label",
    { className: "check-row" },
    input,
    h("span", { className: "check-box" }, lineIcon(kIcons.check, { size: 14, strokeWidth: 3, className: "check-mark" })),
    h("span", { className: "check-text", text: label }),
  );
  return {
    el: row,
    update(checked) {
      input.checked = checked;
      row.classList.toggle("checked", checked);
    },
  };
}

function pathScreen(actions) {
  const folder = h("div", { className: "folder-field" });
  const shortcut = checkRow("Создать ярлык на рабочем столе", actions.toggleShortcut);
  const launch = checkRow("Запустить после установки", actions.toggleLaunch);
  return {
    el: h(
      "div",
      { className: "screen screen-path" },
      h(
        "div",
        { className: "card path-card" },
        h("h2", { className: "card-heading path-heading", text: "Параметры установки" }),
        h("p", { className: "caption path-caption", text: "Выберите директорию для установки. Требуется ~500 МБ." }),
        h(
          "div",
          { className: "folder-group" },
          folder,
          h("button", {
            className: "folder-button",
            text: "ИЗМЕНИТЬ ПАПКУ",
            attrs: { type: "button" },
            on: { click: actions.chooseFolder },
          }),
        ),
        shortcut.el,
        launch.el,
      ),
    ),
    update(state) {
      folder.textContent = state.installPath;
      shortcut.update(state.makeShortcut);
      launch.update(state.launchAfterInstall);
    },
  };
}

function progressScreen(kind, heading) {
  // The status line, and with it the final error, is announced as it changes.
  const status = h("p", { className: "progress-status", attrs: { role: "status", "aria-live": "polite" } });
  const fill = h("div", { className: "progress-fill" }, h("div", { className: "progress-shine" }));
  const track = h(
    "div",
    {
      className: "progress-track",
      attrs: {
        role: "progressbar",
        "aria-labelledby": "progress-heading",
        "aria-valuemin": "0",
        "aria-valuemax": "100",
        tabindex: "-1",
      },
    },
    fill,
  );
  const percent = h("span", { className: "progress-percent" });
  // Where the support log is, for the user to send it: shown only under an error.
  const logPath = h("span", { className: "progress-log-path" });
  const log = h("p", { className: "progress-log" }, "Журнал установки: ", logPath);
  return {
    el: h(
      "div",
      { className: `screen screen-progress progress-${kind}` },
      h(
        "div",
        { className: "card progress-card" },
        h("h2", { className: "card-heading progress-heading", text: heading, attrs: { id: "progress-heading" } }),
        status,
        track,
        h("div", { className: "progress-caption" }, h("span", { text: "ПРОГРЕСС" }), percent),
        log,
      ),
    ),
    focus: track,
    update(state) {
      status.textContent = state.statusText;
      log.hidden = !(state.failed && state.supportLog !== "");
      logPath.textContent = state.supportLog;
      // Shown as received: not rounded, not limited (the track clips anything past 100).
      fill.style.width = `${state.progress}%`;
      percent.textContent = `${state.progress}%`;
      track.setAttribute("aria-valuenow", String(state.progress));
      track.setAttribute("aria-valuetext", `${state.progress}%`);
    },
  };
}

function doneScreen(heading, text) {
  const paragraph = h("p", { className: "done-text", text });
  // Takes the focus where no control does, so that it does not fall back to the document.
  const title = h("h1", { className: "done-heading", text: heading, attrs: { tabindex: "-1" } });
  return {
    el: h(
      "div",
      { className: "screen screen-done" },
      iconTile("emerald", kIcons.check, { size: 48, strokeWidth: 2 }),
      title,
      paragraph,
    ),
    focus: title,
    paragraph,
  };
}

// The reason the keyboard moves to in the open list: the arrows step, Home and End jump.
function movedReason(key, index) {
  switch (key) {
    case "ArrowDown":
      return Math.min(index + 1, kReasons.length - 1);
    case "ArrowUp":
      return Math.max(index - 1, 0);
    case "Home":
      return 0;
    case "End":
      return kReasons.length - 1;
    default:
      return null;
  }
}

function feedbackScreen(actions) {
  const selected = h("span", { className: "reason-selected" });
  // The item the keyboard points at while the list is open.
  let active = -1;
  let list = null;
  let items = [];

  function pointAt(index) {
    active = index;
    items.forEach((item, i) => item.classList.toggle("active", i === index));
    field.setAttribute("aria-activedescendant", items[index].id);
    // Scrolls the list alone (scrollIntoView would also move the clipped screen around it).
    const { offsetTop, offsetHeight } = items[index];
    if (offsetTop < list.scrollTop) list.scrollTop = offsetTop;
    else if (offsetTop + offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = offsetTop + offsetHeight - list.clientHeight;
    }
  }

  // A select-only combo box: Enter, Space or an arrow opens the list; the arrows move, Enter or Space
  // chooses, Escape closes without a change.
  function onKey(event) {
    const open = list !== null;
    if (event.key === "Escape" && open) {
      actions.closeReasons();
    } else if (event.key === "Enter" || event.key === " ") {
      if (open) actions.pickReason(kReasons[active]);
      else actions.toggleReasons();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      if (open) pointAt(movedReason(event.key, active));
      else actions.toggleReasons();
    } else if ((event.key === "Home" || event.key === "End") && open) {
      pointAt(movedReason(event.key, active));
    } else {
      return;
    }
    event.preventDefault();
  }

  const field = h(
    "div",
    {
      className: "reason-field",
      attrs: {
        role: "combobox",
        tabindex: "0",
        "aria-haspopup": "listbox",
        "aria-controls": "reason-list",
        "aria-expanded": "false",
        "aria-labelledby": "feedback-caption",
      },
      on: { click: actions.toggleReasons, keydown: onKey },
    },
    selected,
    lineIcon(kIcons.chevron, { size: 16, strokeWidth: 2, className: "reason-chevron" }),
  );
  const selector = h("div", { className: "reason-selector" }, field);

  const sendLabel = h("span");
  const send = h(
    "button",
    { className: "send-button", attrs: { type: "button" }, on: { click: actions.sendFeedback } },
    sendLabel,
  );
  let sendSpinner = null;

  return {
    el: h(
      "div",
      { className: "screen screen-feedback" },
      h(
        "div",
        { className: "card feedback-card" },
        h("h2", { className: "card-heading feedback-heading", text: "Жаль с вами расставаться 😢" }),
        h("p", {
          className: "caption feedback-caption",
          text: "Подскажите, что вам не понравилось или что нам стоит улучшить?",
          attrs: { id: "feedback-caption" },
        }),
        selector,
        h("textarea", {
          className: "comment-box",
          attrs: { placeholder: "Ваши идеи и комментарии (необязательно)" },
          on: { input: (event) => actions.setComment(event.target.value) },
        }),
        send,
        h("button", {
          className: "skip-button",
          text: "ПРОПУСТИТЬ",
          attrs: { type: "button" },
          on: { click: actions.skipFeedback },
        }),
      ),
    ),
    focus: field,
    update(state) {
      selected.textContent = state.feedbackReason;
      field.classList.toggle("open", state.reasonsOpen);
      field.setAttribute("aria-expanded", String(state.reasonsOpen));
      if (state.reasonsOpen && !list) {
        items = kReasons.map((reason, i) =>
          h("div", {
            className: reason === state.feedbackReason ? "reason-item selected" : "reason-item",
            text: reason,
            attrs: {
              id: `reason-${i}`,
              role: "option",
              "aria-selected": String(reason === state.feedbackReason),
            },
            on: { click: () => actions.pickReason(reason) },
          }),
        );
        list = h("div", { className: "reason-list", attrs: { id: "reason-list", role: "listbox" } }, ...items);
        selector.append(list);
        pointAt(Math.max(kReasons.indexOf(state.feedbackReason), 0));
      } else if (!state.reasonsOpen && list) {
        list.remove();
        list = null;
        items = [];
        active = -1;
        field.removeAttribute("aria-activedescendant");
      }

      send.disabled = state.sending;
      sendLabel.textContent = state.sending ? "ОТПРАВКА..." : "ОТПРАВИТЬ ОТЗЫВ";
      if (state.sending && !sendSpinner) {
        sendSpinner = spinner();
        send.prepend(sendSpinner);
      } else if (!state.sending && sendSpinner) {
        sendSpinner.remove();
        sendSpinner = null;
      }
    },
  };
}

function buildScreen(state, actions) {
  switch (state.step) {
    case "welcome":
      return promptScreen({
        tone: "violet",
        icon: kIcons.download,
        heading: "ДОБРО ПОЖАЛОВАТЬ",
        text: "Мастер установки подготовит ваш компьютер к погружению в экосистему KORVALIS.",
      });
    case "uninstall_prompt":
      return promptScreen({
        tone: "red",
        icon: kIcons.bin,
        heading: "УДАЛЕНИЕ ЛАУНЧЕРА",
        text: "KORVALIS уже установлен. Вы хотите полностью удалить лаунчер и очистить систему?",
      });
    case "path":
      return pathScreen(actions);
    case "installing":
      return progressScreen("install", "Установка системы");
    case "uninstalling":
      return progressScreen("uninstall", "Удаление системы");
    case "finished": {
      const screen = doneScreen("УСТАНОВКА ЗАВЕРШЕНА", "");
      screen.update = (s) => {
        screen.paragraph.textContent = s.shortcutMade ? kSuccessText.withShortcut : kSuccessText.withoutShortcut;
      };
      return screen;
    }
    case "feedback_done": {
      const screen = doneScreen("СПАСИБО!", "");
      screen.update = (s) => {
        screen.paragraph.textContent = s.feedbackSent ? kThanksText.sent : kThanksText.notSent;
      };
      return screen;
    }
    case "feedback":
      return feedbackScreen(actions);
    default:
      return { el: h("div", { className: "screen" }) };
  }
}

// Focus rings are for keyboard users only: the page moves the focus itself at every change of screen,
// and the web view would otherwise ring a control that a mouse user never tabbed to.
function followInputKind(doc) {
  const root = doc.documentElement;
  doc.addEventListener("keydown", () => (root.dataset.input = "keyboard"), true);
  doc.addEventListener("pointerdown", () => (root.dataset.input = "pointer"), true);
}

// Fills the footer for `step` and returns its main button, if it has one.
function buildFooter(footer, step, actions) {
  footer.hidden = step === "feedback" || step === "feedback_done";
  const buttons = [];
  if (step === "path") buttons.push(footerButton("back-button", "НАЗАД", actions.back));
  const main = step in kMainLabels ? footerButton("main-button", kMainLabels[step], actions.next) : null;
  if (main) buttons.push(main);
  footer.replaceChildren(...buttons);
  return main;
}

// Mounts the frame into `mount` and returns render(state), which redraws only what the state changed:
// a new screen (with its fade-in) when the step changes, otherwise its values in place. After every
// change of screen the focus moves to its main control; after every redraw onDrawn(step, element) is told.
export function mountView(mount, actions, { onDrawn = () => {} } = {}) {
  followInputKind(mount.ownerDocument);
  const content = h("section", { className: "content" });
  const footer = h("footer", { className: "footer" });
  const main = h("main", { className: "main-area" }, content, footer);
  mount.replaceChildren(
    h(
      "div",
      { className: "wizard" },
      h("div", { className: "backdrop-glow glow-top-right" }),
      h("div", { className: "backdrop-glow glow-bottom-left" }),
      titleStrip(actions),
      h("div", { className: "version-label", text: "V 0.11" }),
      main,
    ),
  );

  let shownStep = null;
  let screen = null;
  // The control to focus once the wizard takes input again.
  let focusTarget = null;
  return function render(state) {
    // Until start-up is done nothing in the wizard can be reached, by the mouse or the keyboard;
    // the window buttons stay usable.
    main.inert = !state.startedUp;
    if (state.step !== shownStep) {
      const firstScreen = shownStep === null;
      shownStep = state.step;
      screen = buildScreen(state, actions);
      content.replaceChildren(screen.el);
      const mainButton = buildFooter(footer, state.step, actions);
      content.dataset.step = state.step;
      focusTarget = firstScreen ? null : (mainButton ?? screen.focus);
    }
    screen.update?.(state);
    if (focusTarget && !main.inert) {
      focusTarget.focus({ preventScroll: true });
      focusTarget = null;
    }
    onDrawn(state.step, screen.el);
  };
}
