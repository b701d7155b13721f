// The versions list, the package download (checked against the list's
// digest before anything is written) and running the package.
import * as sys from "@sys";
import * as built from "./endpoints.js";

const endpoints = globalThis.quentEndpoints ?? built;

const SLICE = 100 * 1024;
const backend = Window.this.Frame;

let temp_dir = undefined;
let digests = {};

const suffixes = { 1: "_arm64", 2: "_x86_32", 3: "_x86_64" };

// The network layer's status for an https answer that redirected elsewhere
// (the redirect is never followed).
const INSECURE_REDIRECT = 12040;

// The network layer's statuses for a server certificate it refused, and the
// cause each names: an authority nobody trusts (refused at the prompt, or
// outright), a certificate out of its dates, one made for another host.
const CERTIFICATE_REFUSALS = {
  1223: "unknown authority",
  12045: "unknown authority",
  12037: "expired or not yet valid",
  12038: "wrong host",
};

// Fetches and answers an ok response that came over https; anything else
// raises an error whose message is the HTTP status, or names the failure
// when no answer came (a failed fetch rejects with its response: connection,
// certificate and transport errors carry the network layer's code as
// status; a refused certificate is named as such, its code kept for the
// log). The list's digests and the package's bytes count only when they
// came over a verified connection, so an answer from any other address is
// refused, wherever a redirect led.
async function fetchOk(resource, init) {
  let response;
  try {
    response = await fetch(resource, init);
  } catch (e) {
    if (e instanceof Error) throw e;
    if (e?.status === INSECURE_REDIRECT) throw new Error("The server redirected to an address that is not https");
    const refusal = CERTIFICATE_REFUSALS[e?.status];
    if (refusal)
      throw new Error("The server's certificate was refused: " + refusal + " (error " + String(e.status) + ")");
    throw new Error("Could not reach the server (error " + String(e?.status ?? 0) + ")");
  }
  if (!String(response.url).startsWith("https:"))
    throw new Error("Refused an answer that did not come over https: " + response.url);
  if (!response.ok) throw new Error(String(response.status));
  return response;
}

export async function getVersion(releaseStream) {
  try {
    const url = endpoints.versionsUrl + "?r=" + Math.random();
    const response = await fetchOk(url, { cache: "no-store" });
    const list = await response.json();
    if (list === null || typeof list !== "object") throw new Error("The versions list is not a JSON object");
    digests = list.sha256 !== null && typeof list.sha256 === "object" ? list.sha256 : {};
    return list[releaseStream];
  } catch (e) {
    console.log("getVersion failed: " + e.message);
    throw e;
  }
}

function packageName(version, systemArch) {
  return String(version) + "/mini_installer" + (suffixes[systemArch] ?? "_x86_32") + ".exe";
}

export async function downloadInstaller(version, systemArch, progressCb) {
  try {
    const suffix = suffixes[systemArch] ?? "_x86_32";
    const url = endpoints.downloadBase + "/vensol/windows/" + encodeURIComponent(String(version)) +
                "/mini_installer" + suffix + ".exe";
    console.log("downloading: " + url);
    const request = new Request(url, { cache: "no-cache" });
    request.progress((received, expected) => progressCb(received, expected));
    const response = await fetchOk(request);
    console.log("getting buffer");
    const buffer = await response.arrayBuffer();
    const length = buffer.byteLength;

    // Verifying: the bytes must have the digest the versions list gives,
    // before anything is written or run.
    progressCb(0, length, true);
    const expected = digests[packageName(version, systemArch)];
    if (!backend || typeof expected !== "string" || backend.sha256(buffer) !== expected.toLowerCase())
      throw new Error("Downloaded package failed verification");

    if (temp_dir === undefined) {
      temp_dir = await sys.fs.mkdtemp(sys.tmpdir() + "/quentbrowser_XXXXXX");
      console.log("temp folder: " + temp_dir);
    }
    const path = temp_dir + "/mini_installer" + suffix + ".exe";
    const file = await sys.fs.open(path, "w+", 0o600);
    console.log("writing file (" + length + " bytes)");
    for (let offset = 0; offset < length; offset += SLICE) {
      progressCb(offset, length);
      await file.write(new Uint8Array(buffer, offset, Math.min(SLICE, length - offset)));
    }
    await file.close();
    await sys.fs.chmod(path, 0o700);
    console.log("download complete");
    return path;
  } catch (e) {
    console.log("downloadInstaller failed: " + e.message);
    throw e;
  }
}

export async function executeInstaller(pathToInstaller, systemWideInstall) {
  const args = [pathToInstaller];
  if (systemWideInstall) {
    args.push("--system-level");
    console.log("Performing system level install");
  }
  const process = sys.spawn(args);
  const status = await process.wait();
  if (status.exit_status === 0) return status;
  if (status.exit_status === 3) throw new Error("Already installed system wide, please restart with admin privileges.");
  throw new Error("Installation failed with exit code: " + status.exit_status);
}
