// The wizard's state and everything it does: start-up, buttons, installation, removal and feedback.

import { invoke, listen, openFolderDialog, platform } from "./bridge.js";
import { installFolderFor } from "./folder.js";
import { kDefaultReason, sendFeedback } from "./feedback.js";

const kFolderDialogTitle = "Выберите папку для установки";
const kPreparing = "Подготовка...";
const kErrorPrefix = "Ошибка: ";

export function initialState() {
  return {
    // "welcome" | "path" | "installing" | "finished" | "uninstall_prompt" | "uninstalling" | "feedback" | "feedback_done"
    step: "welcome",
    installPath: platform().defaultInstallDir,
    progress: 0,
    statusText: "",
    makeShortcut: true,
    launchAfterInstall: true,
    // Whether a desktop shortcut really exists after the installation, so the success text never claims one that does not.
    shortcutMade: false,
    feedbackReason: kDefaultReason,
    feedbackComment: "",
    reasonsOpen: false,
    sending: false,
    // Whether the service accepted the feedback, so the thank-you text never claims a send that failed.
    feedbackSent: false,
  };
}

// Holds the state and tells the view after every change.
export function createStore(initial, onChange) {
  let state = initial;
  return {
    get: () => state,
    set(patch) {
      state = { ...state, ...patch };
      onChange(state);
    },
  };
}

function logIgnored(what) {
  return (error) => console.error(`${what}:`, error);
}

// Stops a listener without waiting for it; a failure to stop is only logged.
function release(unlisten, event) {
  if (unlisten) new Promise((resolve) => resolve(unlisten())).catch(logIgnored(`unlisten ${event}`));
}

export function createWizard(store) {
  const set = store.set;
  const get = store.get;
  // In uninstaller mode the removal must not start on the default folder before the real one is known.
  let removalFolderKnown = false;

  // Registers both listeners before the long command, so no event of the run is missed; after the
  // success steps or the error, releases them (progress first) without waiting for that to finish.
  async function runWithProgress(command, onSuccess) {
    set({ progress: 0, statusText: kPreparing });
    let unlistenProgress = null;
    let unlistenStatus = null;
    try {
      let succeeded = false;
      try {
        unlistenProgress = await listen("install_progress", (progress) => set({ progress }));
        unlistenStatus = await listen("install_status", (statusText) => set({ statusText }));
        await invoke(command, { targetPath: get().installPath });
        succeeded = true;
      } catch (error) {
        set({ statusText: kErrorPrefix + error });
      }
      if (succeeded) await onSuccess();
    } finally {
      release(unlistenProgress, "install_progress");
      release(unlistenStatus, "install_status");
    }
  }

  async function installation() {
    await runWithProgress("start_installation", async () => {
      const { installPath, makeShortcut, launchAfterInstall } = get();
      let shortcutMade = false;
      if (makeShortcut) {
        try {
          await invoke("create_shortcut", { targetPath: installPath });
          shortcutMade = true;
        } catch (error) {
          logIgnored("create_shortcut")(error);
        }
      }
      if (launchAfterInstall) {
        await invoke("launch_app", { targetPath: installPath }).catch(logIgnored("launch_app"));
      }
      set({ step: "finished", shortcutMade });
    });
  }

  function close() {
    invoke("close_app").catch(() => {});
  }

  async function removal() {
    await runWithProgress("uninstall", async () => set({ step: "feedback" }));
  }

  return {
    async startUp() {
      try {
        const uninstaller = await invoke("is_uninstaller");
        const silent = await invoke("is_silent_update");
        if (uninstaller) {
          set({ step: "uninstall_prompt" });
          set({ installPath: await invoke("get_current_dir") });
          removalFolderKnown = true;
        } else if (silent) {
          const fromArgs = await invoke("get_install_dir_from_args");
          const installPath =
            typeof fromArgs === "string" && fromArgs !== "" ? fromArgs : await invoke("get_current_dir");
          set({ installPath, step: "installing", launchAfterInstall: true });
          installation();
        } else {
          set({ step: "welcome" });
        }
      } catch (error) {
        // A failed query leaves the page where it stands.
        console.error("start-up:", error);
      }
    },

    next() {
      switch (get().step) {
        case "welcome":
          set({ step: "path" });
          break;
        case "path":
          set({ step: "installing" });
          installation();
          break;
        case "finished":
          close();
          break;
        case "uninstall_prompt":
          if (!removalFolderKnown) return;
          set({ step: "uninstalling" });
          removal();
          break;
      }
    },

    back() {
      if (get().step === "path") set({ step: "welcome" });
    },

    async chooseFolder() {
      try {
        const chosen = await openFolderDialog(kFolderDialogTitle);
        if (chosen !== null) set({ installPath: installFolderFor(chosen) });
      } catch (error) {
        logIgnored("folder dialog")(error);
      }
    },

    toggleShortcut: () => set({ makeShortcut: !get().makeShortcut }),
    toggleLaunch: () => set({ launchAfterInstall: !get().launchAfterInstall }),

    toggleReasons: () => set({ reasonsOpen: !get().reasonsOpen }),
    pickReason: (feedbackReason) => set({ feedbackReason, reasonsOpen: false }),
    setComment: (feedbackComment) => set({ feedbackComment }),

    async sendFeedback() {
      if (get().sending) return;
      set({ sending: true });
      const { feedbackReason, feedbackComment } = get();
      const feedbackSent = await sendFeedback(platform().feedbackUrl, feedbackReason, feedbackComment);
      set({ sending: false, feedbackSent, step: "feedback_done" });
    },

    skipFeedback: close,

    minimize() {
      invoke("minimize_app").catch(() => {});
    },
    close,
  };
}
