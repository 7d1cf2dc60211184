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
  // The last report asked for; only it may set the attribute.
  let latest = null;
  return {
    // `what` is painted once the animations and transitions in `element` that end (its fade-in, an opening
    // list, the bar's growth; not the endless pulses) have ended, the document's images (the logo) are
    // decoded, and two frames have passed. A later report supersedes an earlier one still waiting.
    async report(what, element = null) {
      const request = Symbol(what);
      latest = request;
      delete root.dataset.painted;
      const entering = (element?.getAnimations({ subtree: true }) ?? []).filter(
        (animation) => animation.effect?.getComputedTiming().endTime !== Infinity,
      );
      await Promise.all([
        ...entering.map((animation) => animation.finished.catch(() => {})),
        ...[...doc.images].map((image) => image.decode().catch(() => {})),
      ]);
      await afterTwoFrames(doc);
      if (latest === request) root.dataset.painted = what;
    },
  };
}
