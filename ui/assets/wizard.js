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
    // False until the start-up questions are answered: no input counts before then, so a late answer never
    // pulls the user back from a screen already reached.
    startedUp: false,
    installPath: platform().defaultInstallDir,
    progress: 0,
    statusText: "",
    // Whether the long command failed: its error screen then says where the support log is.
    failed: false,
    supportLog: platform().supportLog,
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
  let folderDialogOpen = false;

  // Registers both listeners before the long command, so no event of the run is missed; after the
  // success steps or the error, releases them (progress first) without waiting for that to finish.
  // The folder is taken once, here: every call of the run acts on the same folder whatever happens later.
  async function runWithProgress(command, onSuccess) {
    const targetPath = get().installPath;
    set({ progress: 0, statusText: kPreparing, failed: false });
    let unlistenProgress = null;
    let unlistenStatus = null;
    try {
      let succeeded = false;
      try {
        unlistenProgress = await listen("install_progress", (progress) => set({ progress }));
        unlistenStatus = await listen("install_status", (statusText) => set({ statusText }));
        await invoke(command, { targetPath });
        succeeded = true;
      } catch (error) {
        set({ statusText: kErrorPrefix + error, failed: true });
      }
      if (succeeded) await onSuccess(targetPath);
    } finally {
      release(unlistenProgress, "install_progress");
      release(unlistenStatus, "install_status");
    }
  }

  async function installation() {
    await runWithProgress("start_installation", async (installPath) => {
      const { makeShortcut, launchAfterInstall } = get();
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

  // Wraps a user action so that it does nothing before start-up is done.
  const userAction =
    (action) =>
    (...args) =>
      get().startedUp ? action(...args) : undefined;

  return {
    async startUp() {
      try {
        const uninstaller = await invoke("is_uninstaller");
        const silent = await invoke("is_silent_update");
        if (uninstaller) {
          set({ step: "uninstall_prompt" });
          // The removal cannot be asked for before the real folder is known.
          set({ installPath: await invoke("get_current_dir"), startedUp: true });
        } else if (silent) {
          const fromArgs = await invoke("get_install_dir_from_args");
          const installPath =
            typeof fromArgs === "string" && fromArgs !== "" ? fromArgs : await invoke("get_current_dir");
          set({ installPath, step: "installing", launchAfterInstall: true, startedUp: true });
          installation();
        } else {
          set({ step: "welcome", startedUp: true });
        }
      } catch (error) {
        // A failed query leaves the page where it stands, usable.
        console.error("start-up:", error);
        set({ startedUp: true });
      }
    },

    next: userAction(() => {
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
          set({ step: "uninstalling" });
          removal();
          break;
      }
    }),

    back: userAction(() => {
      if (get().step === "path") set({ step: "welcome" });
    }),

    // One dialog at a time; its answer counts only while the settings screen shows, so it can never
    // change the folder of a run that has started meanwhile.
    chooseFolder: userAction(async () => {
      if (folderDialogOpen || get().step !== "path") return;
      folderDialogOpen = true;
      try {
        const chosen = await openFolderDialog(kFolderDialogTitle);
        if (chosen !== null && get().step === "path") set({ installPath: installFolderFor(chosen) });
      } catch (error) {
        logIgnored("folder dialog")(error);
      } finally {
        folderDialogOpen = false;
      }
    }),

    toggleShortcut: userAction(() => set({ makeShortcut: !get().makeShortcut })),
    toggleLaunch: userAction(() => set({ launchAfterInstall: !get().launchAfterInstall })),

    toggleReasons: () => set({ reasonsOpen: !get().reasonsOpen }),
    closeReasons: () => set({ reasonsOpen: false }),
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
