// A few bytes of the X11 protocol, enough to take the keyboard focus away from every window of
// the test display, as switching to another program would. The tests run without a window
// manager, so nothing else moves the focus.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';

const pad4 = (n) => (4 - (n % 4)) % 4;

// The MIT-MAGIC-COOKIE-1 of the display from the Xauthority file, or null.
function cookieFor(displayNumber) {
  const file = process.env.XAUTHORITY ?? `${os.homedir()}/.Xauthority`;
  let data;
  try {
    data = fs.readFileSync(file);
  } catch {
    return null;
  }
  let at = 0;
  const field = () => {
    const length = data.readUInt16BE(at);
    const value = data.subarray(at + 2, at + 2 + length);
    at += 2 + length;
    return value;
  };
  while (at + 2 <= data.length) {
    at += 2; // family
    field(); // address
    const number = field().toString();
    const name = field().toString();
    const cookie = field();
    if (number === String(displayNumber) && name === 'MIT-MAGIC-COOKIE-1') return cookie;
  }
  return null;
}

function setupRequest(cookie) {
  const name = cookie ? Buffer.from('MIT-MAGIC-COOKIE-1') : Buffer.alloc(0);
  const data = cookie ?? Buffer.alloc(0);
  const head = Buffer.alloc(12);
  head.write('l', 0); // little-endian
  head.writeUInt16LE(11, 2);
  head.writeUInt16LE(0, 4);
  head.writeUInt16LE(name.length, 6);
  head.writeUInt16LE(data.length, 8);
  return Buffer.concat([head, name, Buffer.alloc(pad4(name.length)), data, Buffer.alloc(pad4(data.length))]);
}

// SetInputFocus(None, revert-to None, CurrentTime), then GetInputFocus so that the server has
// handled the first request when its reply arrives.
function focusRequests() {
  const set = Buffer.alloc(12);
  set.writeUInt8(42, 0);
  set.writeUInt8(0, 1);
  set.writeUInt16LE(3, 2);
  const get = Buffer.alloc(4);
  get.writeUInt8(43, 0);
  get.writeUInt16LE(1, 2);
  return Buffer.concat([set, get]);
}

// Talks to the display: sends the connection set-up, hands the server's set-up reply to
// `onSetup`, which answers the requests to send, and resolves with the first reply of
// `replyLength(received)` bytes (null while incomplete).
function exchange(display, onSetup, replyLength) {
  const match = /^:(\d+)/.exec(display ?? '');
  if (!match) return Promise.reject(new Error(`no local X display in ${display}`));
  const number = Number(match[1]);
  return new Promise((resolve, reject) => {
    const socket = net.connect(`/tmp/.X11-unix/X${number}`);
    const chunks = [];
    let size = 0;
    let stage = 'setup';
    socket.on('connect', () => socket.write(setupRequest(cookieFor(number))));
    socket.on('data', (chunk) => {
      chunks.push(chunk);
      size += chunk.length;
      let received = Buffer.concat(chunks);
      chunks.length = 0;
      chunks.push(received);
      if (stage === 'setup') {
        if (received.length < 8) return;
        if (received[0] !== 1) {
          socket.destroy();
          reject(new Error('the X server refused the connection'));
          return;
        }
        const total = 8 + 4 * received.readUInt16LE(6);
        if (received.length < total) return;
        const requests = onSetup(received.subarray(0, total));
        received = received.subarray(total);
        chunks.length = 0;
        chunks.push(received);
        size = received.length;
        stage = 'reply';
        socket.write(requests);
      }
      if (stage === 'reply' && size >= 32) {
        if (received[0] === 0) {
          socket.destroy();
          reject(new Error(`the X server answered error ${received[1]}`));
          return;
        }
        const wanted = replyLength(received);
        if (wanted === null || received.length < wanted) return;
        socket.end();
        resolve(received.subarray(0, wanted));
      }
    });
    socket.on('error', reject);
  });
}

// Leaves the display with no focused window.
export async function dropInputFocus(display = process.env.DISPLAY) {
  await exchange(display, () => focusRequests(), () => 32);
}

// The whole screen as {width, height, rgb}: the first screen's root window read with GetImage,
// for screenshots of what the web view cannot capture (open native menus).
export async function captureScreen(display = process.env.DISPLAY) {
  let width = 0;
  let height = 0;
  const reply = await exchange(
    display,
    (setup) => {
      const vendorLength = setup.readUInt16LE(24);
      const formats = setup[29];
      const screen = 40 + vendorLength + pad4(vendorLength) + 8 * formats;
      const root = setup.readUInt32LE(screen);
      width = setup.readUInt16LE(screen + 20);
      height = setup.readUInt16LE(screen + 22);
      const request = Buffer.alloc(20);
      request.writeUInt8(73, 0); // GetImage
      request.writeUInt8(2, 1); // ZPixmap
      request.writeUInt16LE(5, 2);
      request.writeUInt32LE(root, 4);
      request.writeInt16LE(0, 8);
      request.writeInt16LE(0, 10);
      request.writeUInt16LE(width, 12);
      request.writeUInt16LE(height, 14);
      request.writeUInt32LE(0xffffffff, 16);
      return request;
    },
    (received) => 32 + 4 * received.readUInt32LE(4)
  );
  // A 24-bit screen comes as four bytes a pixel: blue, green, red, unused.
  const pixels = reply.subarray(32);
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; o < rgb.length; i += 4, o += 3) {
    rgb[o] = pixels[i + 2];
    rgb[o + 1] = pixels[i + 1];
    rgb[o + 2] = pixels[i];
  }
  return { width, height, rgb };
}
