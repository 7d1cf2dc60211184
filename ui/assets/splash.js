// Fades the splash out a fixed time after the wizard mounts, then takes it out of the document.

const kShownMs = 1500;
const kFadeMs = 500;

export function scheduleSplashRemoval(doc = document) {
  const splash = doc.getElementById("app-splash");
  if (!splash) return;
  setTimeout(() => {
    splash.classList.add("hidden");
    setTimeout(() => splash.remove(), kFadeMs);
  }, kShownMs);
}
