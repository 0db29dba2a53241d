#!/usr/bin/env node
// Starts the cloud stand-in: `node src/main.js [--port N] [--data DIR] [--seed demo] ...`.
import { readConfig } from './config.js';
import { startService } from './service.js';

const read = readConfig(process.argv.slice(2));
if (read.help) {
	console.log(read.help);
	process.exit(0);
}
if (read.error) {
	console.error(read.error);
	process.exit(2);
}

let service;
try {
	service = await startService(read.config);
} catch (error) {
	console.error(`tevra-cloud could not start: ${error.message}`);
	process.exit(1);
}
const { config } = service.svc;
console.log(`Tevra cloud stand-in listening on ${service.url}`);
console.log(`Data folder: ${config.dataDir}`);
console.log(`Publishable key: ${service.svc.publishableKey}`);
if (config.confirmEmail)
	console.log('New accounts confirm their address through links in the outbox.');
if (config.testControls) console.log('Test controls are on at /__control.');

let stopping = false;
for (const signal of ['SIGINT', 'SIGTERM']) {
	process.on(signal, async () => {
		if (stopping) return;
		stopping = true;
		await service.close();
		process.exit(0);
	});
}
