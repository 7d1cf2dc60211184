// Client of the application's dev-only probe socket: evaluates read-only page expressions.
import net from 'node:net';

export class Probe {
  #socket;
  #buffer = '';
  #waiting = [];

  static async connect(path, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const socket = await new Promise((resolve, reject) => {
          const candidate = net.createConnection(path);
          candidate.once('connect', () => resolve(candidate));
          candidate.once('error', reject);
        });
        return new Probe(socket);
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`probe socket ${path}: ${error.message}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  constructor(socket) {
    this.#socket = socket;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.#buffer += chunk;
      let end;
      while ((end = this.#buffer.indexOf('\n')) >= 0) {
        const line = this.#buffer.slice(0, end);
        this.#buffer = this.#buffer.slice(end + 1);
        this.#waiting.shift()?.resolve(JSON.parse(line));
      }
    });
    socket.on('close', () => {
      for (const entry of this.#waiting.splice(0)) entry.reject(new Error('probe closed'));
    });
  }

  // The value of one expression, which must be a single line.
  evaluate(expression) {
    return new Promise((resolve, reject) => {
      this.#waiting.push({ resolve, reject });
      this.#socket.write(`${expression.replaceAll('\n', ' ')}\n`);
    });
  }

  async waitFor(expression, { timeoutMs = 20000, what = expression } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // The centre of the first element matching `selector`, in page coordinates, or null.
  centreOf(selector) {
    const s = JSON.stringify(selector);
    return this.evaluate(
      `(() => { const e = document.querySelector(${s}); if (!e) return null; ` +
        `const r = e.getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), ` +
        `y: Math.round(r.y + r.height / 2) }; })()`,
    );
  }

  close() {
    this.#socket.end();
  }
}
