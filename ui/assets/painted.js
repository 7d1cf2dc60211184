// Says on the root element what the window has really painted: data-painted="splash" while the splash
// shows, then the step of the screen on show. Whoever takes pictures of the window waits for it, since a
// change in the document reaches the screen only some frames later.

// Two frames: the first is the one that draws the change, the second begins once it was presented.
function afterTwoFrames(doc) {
  const view = doc.defaultView;
  return new Promise((resolve) => view.requestAnimationFrame(() => view.requestAnimationFrame(resolve)));
}

export function createPaintReport(doc = document) {
  const root = doc.documentElement;
  let latest = null;
  return {
    // `what` is painted once `element`'s own entry animation (if any) has ended, the document's images
    // (the logo) are decoded, and two frames have passed.
    async report(what, element = null) {
      latest = what;
      delete root.dataset.painted;
      const entering = element?.getAnimations() ?? [];
      await Promise.all([
        ...entering.map((animation) => animation.finished.catch(() => {})),
        ...[...doc.images].map((image) => image.decode().catch(() => {})),
      ]);
      await afterTwoFrames(doc);
      if (latest === what) root.dataset.painted = what;
    },
  };
}
