// A release server on 127.0.0.1 for the updater: a minisign key pair, the signature files the
// minisign tool writes, and the release description with its package.
import crypto from 'node:crypto';
import http from 'node:http';

// A minisign key pair and the signature files the minisign tool writes (prehashed form).
export function minisignKeys() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = crypto.randomBytes(8);
  const pub = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const publicFile = `untrusted comment: minisign public key\n${pub}\n`;
  const sign = (bytes) => {
    const hash = crypto.createHash('blake2b512').update(bytes).digest();
    const signature = crypto.sign(null, hash, privateKey);
    const comment = 'timestamp:1765000000\tfile:tevra';
    const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
    const body = Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64');
    return `untrusted comment: signature from minisign secret key\n${body}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
  };
  return { publicKey: Buffer.from(publicFile).toString('base64'), sign };
}

// Serves the release description and the package; `requests` lists the paths asked for.
export async function releaseServer(pkg, signature) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const port = server.address().port;
    if (request.url === '/latest.json') {
      response.setHeader('Content-Type', 'application/json');
      response.end(
        JSON.stringify({
          version: '0.2.0',
          notes: 'Signed test release',
          platforms: {
            [process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64']: {
              url: `http://127.0.0.1:${port}/tevra-0.2.0`,
              signature
            }
          }
        })
      );
    } else if (request.url === '/tevra-0.2.0') {
      response.end(pkg);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, endpoint: `http://127.0.0.1:${server.address().port}/latest.json` };
}
