// The service's settings from its command line and environment.
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

export const DEFAULT_PORT = 8787;
export const APP_ORIGIN = 'app://tevra.localhost';
// The page's development server, which serves the same page to a browser.
const DEV_WEB_ORIGINS = ['http://localhost:5173', 'http://127.0.0.1:5173'];

export const USAGE = `Usage: tevra-cloud [options]
  --port N           port on 127.0.0.1 (default ${DEFAULT_PORT}; 0 picks a free one)
  --host ADDRESS     address to listen on (default 127.0.0.1)
  --data DIR         data folder (default $XDG_DATA_HOME/tevra-cloud)
  --seed demo        add the demo account and its notes when missing
  --confirm-email    new accounts must confirm their address first
  --test-controls    enable the /__control switches for tests
  --web-origin URL   another web origin allowed to call the service (repeatable)
  --help             this text`;

/** Answers {config} or {error} with the text to print. */
export function readConfig(argv, env = process.env) {
	let parsed;
	try {
		parsed = parseArgs({
			args: argv,
			options: {
				port: { type: 'string' },
				host: { type: 'string' },
				data: { type: 'string' },
				seed: { type: 'string' },
				'confirm-email': { type: 'boolean' },
				'test-controls': { type: 'boolean' },
				'web-origin': { type: 'string', multiple: true },
				help: { type: 'boolean' }
			},
			strict: true,
			allowPositionals: false
		}).values;
	} catch (error) {
		return { error: `${error.message}\n${USAGE}` };
	}
	if (parsed.help) return { help: USAGE };
	const port = parsed.port === undefined ? DEFAULT_PORT : Number(parsed.port);
	if (!Number.isInteger(port) || port < 0 || port > 65535)
		return { error: `--port must be a port number, not "${parsed.port}"` };
	if (parsed.seed !== undefined && parsed.seed !== 'demo')
		return { error: `--seed knows only "demo", not "${parsed.seed}"` };
	const webOrigins = [];
	for (const origin of parsed['web-origin'] ?? []) {
		try {
			webOrigins.push(new URL(origin).origin);
		} catch {
			return { error: `--web-origin must be a URL, not "${origin}"` };
		}
	}
	const dataHome = env.XDG_DATA_HOME || path.join(os.homedir(), '.local', 'share');
	return {
		config: {
			host: parsed.host ?? '127.0.0.1',
			port,
			dataDir: path.resolve(parsed.data ?? path.join(dataHome, 'tevra-cloud')),
			seed: parsed.seed ?? null,
			confirmEmail: !!parsed['confirm-email'],
			testControls: !!parsed['test-controls'],
			webOrigins: [...DEV_WEB_ORIGINS, ...webOrigins]
		}
	};
}

/** Adds what is known only once the port is: the service's own origin, which is also the site. */
export function withOrigin(config, port) {
	const host = config.host.includes(':') ? `[${config.host}]` : config.host;
	const origin = `http://${host === '0.0.0.0' ? '127.0.0.1' : host}:${port}`;
	return {
		...config,
		port,
		origin,
		siteUrl: origin,
		appOrigin: APP_ORIGIN,
		accessTokenSeconds: config.accessTokenSeconds ?? 3600,
		redirectOrigins: [origin, ...config.webOrigins],
		corsOrigins: [APP_ORIGIN, origin, ...config.webOrigins]
	};
}
