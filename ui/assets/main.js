// Entry of the page: starts the splash timer, mounts the wizard into #app and runs its start-up.

import { createPaintReport } from "./painted.js";
import { scheduleSplashRemoval } from "./splash.js";
import { createStore, createWizard, initialState } from "./wizard.js";
import { mountView } from "./view.js";

const painted = createPaintReport();
const content = () => document.querySelector(".content > .screen");
const splashShows = () => document.getElementById("app-splash") !== null;

if (splashShows()) painted.report("splash");
scheduleSplashRemoval(document, () => painted.report(store.get().step, content()));

let render = () => {};
const store = createStore(initialState(), (state) => render(state));
const wizard = createWizard(store);
render = mountView(document.getElementById("app"), wizard, {
  // Behind the splash a screen is not what the window shows.
  onDrawn: (step, element) => {
    if (!splashShows()) painted.report(step, element);
  },
});
render(store.get());
wizard.startUp();
