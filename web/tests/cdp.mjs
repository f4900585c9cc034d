// SPDX-License-Identifier: MIT
// cdp.mjs - headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe), with nothing but node: no package, no browser
// download, no port.
//
//     const browser = await launch({ userDataDir, downloads });
//     const page = await browser.newPage();
//     await page.goto(url);
//     const title = await page.evaluate('document.title');
//     await browser.close();
//
// Messages are JSON, each ended by a NUL byte: the browser reads them from
// descriptor 3 and writes its own to descriptor 4.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

class Connection {
  constructor(input, output) {
    this.input = input;
    this.next = 0;
    this.waiting = new Map();
    this.listeners = new Set();
    let pending = '';
    output.setEncoding('utf8');
    output.on('data', (chunk) => {
      const parts = (pending + chunk).split('\0');
      pending = parts.pop();
      for (const part of parts) this.receive(JSON.parse(part));
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const wait = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (!wait) return;
      if (message.error) wait.reject(new Error(`${wait.method}: ${message.error.message}`));
      else wait.resolve(message.result);
      return;
    }
    for (const listener of [...this.listeners]) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    this.next += 1;
    const id = this.next;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, method });
      this.input.write(`${JSON.stringify(message)}\0`);
    });
  }

  // Resolves with the first event `method` (of any session) for which
  // `accept` holds; rejects after `timeout` ms.
  waitFor(method, accept = () => true, timeout = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no ${method} within ${timeout} ms`));
      }, timeout);
      const listener = (message) => {
        if (message.method !== method || !accept(message.params, message.sessionId)) return;
        clearTimeout(timer);
        this.listeners.delete(listener);
        resolve(message.params);
      };
      this.listeners.add(listener);
    });
  }
}

export class Page {
  constructor(connection, sessionId) {
    this.connection = connection;
    this.sessionId = sessionId;
  }

  send(method, params) {
    return this.connection.send(method, params, this.sessionId);
  }

  async goto(url) {
    const loaded = this.connection.waitFor('Page.loadEventFired', (p, s) => s === this.sessionId);
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of a JavaScript expression in the page (awaited when it is a
  // promise); an exception thrown there is thrown here.
  async evaluate(expression, { userGesture = false } = {}) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression, awaitPromise: true, returnByValue: true, userGesture,
    });
    if (exceptionDetails) {
      const text = exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text;
      throw new Error(`in the page: ${text}`);
    }
    return result.value;
  }

  // Waits until `expression` is true in the page.
  async waitUntil(expression, timeout = 30000) {
    const start = Date.now();
    for (;;) {
      if (await this.evaluate(`Boolean(${expression})`)) return;
      if (Date.now() - start > timeout) throw new Error(`waited ${timeout} ms for ${expression}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  // Sets the files of the <input type=file> that `selector` finds.
  async setFiles(selector, files) {
    const { result } = await this.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
    if (!result.objectId) throw new Error(`no element ${selector}`);
    await this.send('DOM.setFileInputFiles', { files, objectId: result.objectId });
  }

  async screenshot(file, { width, height, dark = false, fullPage = false } = {}) {
    await this.send('Emulation.setEmulatedMedia', {
      features: [{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }],
    });
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: width < 600 });
    const { data } = await this.send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: fullPage });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
}

export async function launch({ executable = '/usr/bin/chromium', userDataDir, downloads }) {
  fs.mkdirSync(userDataDir, { recursive: true });
  const child = spawn(executable, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--no-default-browser-check',
    '--disable-extensions', '--disable-default-apps', '--mute-audio', '--disable-dev-shm-usage',
    '--remote-debugging-pipe', `--user-data-dir=${userDataDir}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  const started = connection.send('Browser.getVersion');
  const failed = exited.then((code) => { throw new Error(`chromium exited (${code}): ${errors.slice(-2000)}`); });
  const version = await Promise.race([started, failed]);
  failed.catch(() => {});
  if (downloads) {
    fs.mkdirSync(downloads, { recursive: true });
    await connection.send('Browser.setDownloadBehavior', {
      behavior: 'allowAndName', downloadPath: path.resolve(downloads), eventsEnabled: true,
    });
  }
  return {
    version,
    connection,
    async newPage() {
      const { targetId } = await connection.send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await connection.send('Target.attachToTarget', { targetId, flatten: true });
      const page = new Page(connection, sessionId);
      for (const domain of ['Page', 'Runtime', 'Network', 'DOM']) await page.send(`${domain}.enable`);
      return page;
    },
    async close() {
      try {
        await Promise.race([connection.send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]);
      } catch {
        // It may be gone already.
      }
      if (child.exitCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
}
