// Chromium started with its DevTools protocol on a pipe (--remote-debugging-pipe: file descriptors 3 and 4,
// NUL-ended JSON): commands with promises of their results, events by session, and the process's end.

import { spawn } from "node:child_process";
import { EventEmitter } from "node:events";

export class CdpPipe extends EventEmitter {
  // Starts `executable` with `args` (--remote-debugging-pipe is added); "exit" is emitted when it ends.
  constructor(executable, args) {
    super();
    this.nextId = 1;
    this.pending = new Map();
    this.exited = false;
    this.stderr = "";
    this.process = spawn(executable, ["--remote-debugging-pipe", ...args], {
      stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
    });
    this.process.stderr.on("data", (chunk) => {
      // The last few kilobytes only, for a failure's transcript.
      this.stderr = (this.stderr + chunk.toString()).slice(-8192);
    });
    this.writer = this.process.stdio[3];
    this.writer.on("error", () => {});
    let buffered = "";
    this.process.stdio[4].on("data", (chunk) => {
      buffered += chunk.toString();
      let end;
      while ((end = buffered.indexOf("\0")) >= 0) {
        this.dispatch(JSON.parse(buffered.slice(0, end)));
        buffered = buffered.slice(end + 1);
      }
    });
    this.process.on("exit", (code, signal) => {
      this.exited = true;
      for (const { reject } of this.pending.values()) reject(new Error(`the browser ended (${code ?? signal})`));
      this.pending.clear();
      this.emit("exit", code, signal);
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiting) return;
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    this.emit("event", message.method, message.params ?? {}, message.sessionId);
  }

  // One command, sent at once and in order; the promise settles with its result.
  send(method, params = {}, sessionId = undefined) {
    if (this.exited) return Promise.reject(new Error(`${method}: the browser has ended`));
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    const result = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
    this.writer.write(`${JSON.stringify(message)}\0`);
    return result;
  }

  // Ends the browser and waits until it has, so that its profile folder can go.
  async close() {
    if (this.exited) return;
    const ended = new Promise((resolve) => this.process.once("exit", resolve));
    this.process.kill("SIGKILL");
    await ended;
  }
}
