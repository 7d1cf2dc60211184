// The page's only way to the native side: a thin wrapper over the object the shell injects as window.__KORVALIS__.

function native() {
  const bridge = window.__KORVALIS__;
  if (!bridge) throw "native bridge is missing";
  return bridge;
}

// Command errors are texts by contract; anything else (a thrown Error) is turned into one here.
function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// Resolves with the command's JSON value; rejects with its error text.
export async function invoke(command, args = {}) {
  try {
    return await native().invoke(command, args);
  } catch (error) {
    throw errorText(error);
  }
}

// Resolves, once the listener is in place, with an unlisten() that itself returns a Promise.
export async function listen(event, handler) {
  try {
    return await native().listen(event, handler);
  } catch (error) {
    throw errorText(error);
  }
}

// Resolves with the chosen folder, or null when the user cancelled.
export async function openFolderDialog(title) {
  try {
    const chosen = await native().openFolderDialog({ title });
    return typeof chosen === "string" && chosen !== "" ? chosen : null;
  } catch (error) {
    throw errorText(error);
  }
}

// Settings the shell fixes before the page starts: the default folder, the feedback address and
// where the support log is when the user asked for one ("" when none is kept).
export function platform() {
  const settings = window.__KORVALIS__?.platform ?? {};
  return {
    defaultInstallDir: settings.defaultInstallDir ?? "",
    feedbackUrl: settings.feedbackUrl ?? "",
    supportLog: typeof settings.supportLog === "string" ? settings.supportLog : "",
  };
}
