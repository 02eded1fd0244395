// The loader's initialiser: fetches the module itself (so a failed fetch has its own text and the
// preload's integrity is honoured), compiles it while it streams in when it is served as
// application/wasm, and starts the page.
async function instantiateTarnwickUi(modulePath, imports) {
  const preload = document.querySelector(`link[rel="preload"][href="${modulePath}"]`);
  const options = { credentials: "same-origin", mode: "cors" };
  if (preload && preload.integrity) options.integrity = preload.integrity;
  performance.mark("tw-module-fetch");
  const response = await fetch(modulePath, options);
  performance.mark("tw-module-response");
  if (!response.ok) {
    throw new Error(`failed to fetch Wasm: ${response.status} ${response.statusText} fetching '${response.url}'`);
  }
  if ((response.headers.get("Content-Type") || "").split(";")[0].trim() === "application/wasm") {
    const made = await WebAssembly.instantiateStreaming(response, imports);
    performance.mark("tw-module-instantiated");
    return made;
  }
  console.warn("the module is not served as application/wasm; compiling it from the whole file");
  return WebAssembly.instantiate(await response.arrayBuffer(), imports);
}

export async function init(modulePath) {
  let failed = null;
  const started = createTarnwickUi({
    instantiateWasm(imports, receive) {
      instantiateTarnwickUi(modulePath, imports).then(
        (result) => receive(result.instance, result.module),
        (error) => { failed(error); });
      return {};
    },
  });
  return new Promise((resolve, reject) => {
    failed = (error) => { console.error(String(error && error.message ? error.message : error)); reject(error); };
    started.then(resolve, reject);
  });
}
