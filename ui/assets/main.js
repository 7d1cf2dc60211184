// Entry of the page: starts the splash timer, mounts the wizard into #app and runs its start-up.

import { scheduleSplashRemoval } from "./splash.js";
import { createStore, createWizard, initialState } from "./wizard.js";
import { mountView } from "./view.js";

scheduleSplashRemoval();

let render = () => {};
const store = createStore(initialState(), (state) => render(state));
const wizard = createWizard(store);
render = mountView(document.getElementById("app"), wizard);
render(store.get());
wizard.startUp();
