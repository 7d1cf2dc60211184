// Fades the splash out a fixed time after the wizard mounts, then takes it out of the document.

const kShownMs = 1500;
const kFadeMs = 500;

// onGone() is called once the splash has left the document.
export function scheduleSplashRemoval(doc = document, onGone = () => {}) {
  const splash = doc.getElementById("app-splash");
  if (!splash) return;
  setTimeout(() => {
    splash.classList.add("hidden");
    setTimeout(() => {
      splash.remove();
      onGone();
    }, kFadeMs);
  }, kShownMs);
}
