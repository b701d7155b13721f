// The installer's screens: connecting, downloading, verifying, installing,
// complete; dialogs for a non-elevated install, errors and quitting.
import { getVersion, downloadInstaller, executeInstaller } from "./common.js";
import { systemArchToString } from "./native_types.js";

const backend = Window.this.Frame;
let close_enabled = true;
let install_complete = false;
let is_admin = false;
let system_arch = 2;  // x86 32-bit runs everywhere
let release_stream = "live";

const connectivityText = "Please check your internet connection and try again.";

function closeWindow(force = false, exitCode = 0) {
  if (force || install_complete) {
    if (backend) {
      console.log("Requesting backend::quit(" + exitCode + ")");
      backend.quit(exitCode);
    } else {
      Window.this.close();
    }
    return;
  }
  if (!close_enabled) return;
  const answer = Window.this.modal(
    <alert caption="Confirm Quit?">
      <content>Are you sure you would like to quit?</content>
      <buttons>
        <button id="no" role="cancel-button">No</button>
        <button id="yes">Yes</button>
      </buttons>
    </alert>);
  console.log("close dialog answer: " + answer);
  if (answer === "yes") Window.this.close();
}

function confirmNonAdminInstall() {
  const answer = Window.this.modal(
    <question caption="QuentBrowser Setup">
      <content>
        <p>QuentBrowser can be installed without administrator privileges.</p>
        <p>Continue?</p>
      </content>
      <buttons>
        <button id="yes" role="default-button">Yes</button>
        <button id="no" role="cancel-button">No</button>
      </buttons>
    </question>);
  return answer === "yes";
}

function errorRetryDialog(errorMessage) {
  const shown = ["403", "404", "500"].includes(errorMessage) ? connectivityText : errorMessage;
  const answer = Window.this.modal(
    <alert caption="Installation Error">
      <content>
        <p>QuentBrowser installation failed with the following error:</p>
        <p>{shown}</p>
      </content>
      <buttons>
        <button id="yes" role="default-button">Retry</button>
        <button id="no" role="cancel-button">Quit</button>
      </buttons>
    </alert>);
  return answer === "yes";
}

function restoreWindow() {
  Window.this.state = Window.WINDOW_SHOWN;
}

function minimiseWindow() {
  if (backend) backend.minimize();
  else Window.this.state = Window.WINDOW_MINIMIZED;
  return true;
}

function forceToFront() {
  Window.this.isTopmost = true;
  setTimeout(() => { Window.this.isTopmost = false; }, 100);
  restoreWindow();
}

function playIntro() {
  document.$("#lottie-intro").xcall("play");
}

function playConfetti() {
  const confetti = document.$("#lottie-confetti");
  confetti.style.visibility = "visible";
  confetti.xcall("play");
}

function updateStatusText(text) {
  document.$("h2").textContent = text;
}

function downloadProgressCallback(index, size, checking = false) {
  if (index === 0 && checking) updateStatusText("Verifying");
  document.$("#install-caption").textContent = (index / size * 100).toFixed(2) + "%";
  const progress = document.$("#install-progress");
  progress.setAttribute("value", String(index));
  progress.setAttribute("max", String(size));
}

function resetProgress(indeterminate = true) {
  document.$("#install-caption").textContent = indeterminate ? "" : "0%";
  const progress = document.$("#install-progress");
  if (indeterminate) {
    progress.removeAttribute("min");
    progress.removeAttribute("max");
    progress.removeAttribute("value");
  } else {
    progress.setAttribute("min", "0");
    progress.setAttribute("max", "1");
    progress.removeAttribute("value");
  }
}

function disableCloseButon() { close_enabled = false; }
function enableCloseButton() { close_enabled = true; }

function handleError(error) {
  resetProgress(true);
  updateStatusText("Please wait");
  // Quit ends here: the window is closing, no further attempt may start.
  if (!errorRetryDialog(error.message)) return closeWindow(true, -1);
  startWithRety();
  enableCloseButton();
}

function startWithRety() {
  run();
}

async function run() {
  updateStatusText("Connecting..");
  resetProgress();
  let version, path;
  try {
    version = await getVersion(release_stream);
  } catch (e) {
    return handleError(e);
  }
  updateStatusText("Downloading..");
  try {
    path = await downloadInstaller(version, system_arch, downloadProgressCallback);
  } catch (e) {
    return handleError(e);
  }
  updateStatusText("Installing..");
  resetProgress();
  const system_wide = backend ? backend.isRunningAsAdmin() : false;
  disableCloseButon();
  // The installer-name file only helps the browser name its installer: a
  // data folder that cannot be written must not stop the install.
  try {
    if (backend) backend.writeInstallerNameFile();
  } catch (e) {
    console.log("installname: " + e.message);
  }
  try {
    await executeInstaller(path, system_wide);
  } catch (e) {
    return handleError(e);
  }
  install_complete = true;
  updateStatusText("Complete!");
  downloadProgressCallback(100, 100);
  playConfetti();
  setTimeout(() => closeWindow(), 2000);
}

document.$("#lottie-intro").on("animationend", () => {
  document.$("#install-content-container").style.opacity = "1";
  setTimeout(() => { document.$("#control-box").style.zIndex = "99999"; }, 200);
});

document.$("#close-button").on("click", () => closeWindow());
document.$("#minimise-button").on("click", () => minimiseWindow());

document.on("ready", async () => {
  if (backend) {
    is_admin = backend.isRunningAsAdmin();
    system_arch = backend.getSystemArch();
    release_stream = backend.getReleaseStream();
    console.log("release stream: " + release_stream);
    console.log("is_admin:" + is_admin + " | system_arch:" + systemArchToString(system_arch));
  }
  console.log("Runnning as admin: " + is_admin);
  if (!is_admin && !confirmNonAdminInstall()) return closeWindow(true);
  playIntro();
  resetProgress();
  updateStatusText("Connecting");
  forceToFront();
  Window.this.isMinimizable = true;
  startWithRety();
});
