// Puts the service together: data folder, database, secrets, models, routes and the server.
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { once } from 'node:events';
import { withOrigin } from './config.js';
import { openDatabase } from './store/database.js';
import { createRouter } from './http/router.js';
import { createCors } from './http/cors.js';
import { createRequestHandler } from './http/server.js';
import { loadSigningSecret, publishableKey } from './auth/secrets.js';
import { createUsers } from './auth/users.js';
import { createSessions } from './auth/sessions.js';
import { registerAuthRoutes } from './auth/routes.js';
import { createOutbox } from './data/outbox.js';
import { createChanges } from './data/changes.js';
import { createSpaces } from './data/spaces.js';
import { createFolders } from './data/folders.js';
import { createNotes } from './data/notes.js';
import { createVersions } from './data/versions.js';
import { createShares } from './data/shares.js';
import { createAssets } from './data/assets.js';
import { createPresence } from './data/presence.js';
import { createTickets } from './data/tickets.js';
import { createIdempotency } from './data/idempotency.js';
import { createBus } from './events/bus.js';
import { createSwitches } from './control/switches.js';
import { registerControlRoutes } from './control/routes.js';
import { registerSpaceRoutes } from './api/spaces.js';
import { registerFolderRoutes } from './api/folders.js';
import { registerFolderAccessRoutes } from './api/folderAccess.js';
import { registerFolderExportRoutes } from './api/folderExport.js';
import { registerNoteRoutes } from './api/notes.js';
import { registerVersionRoutes } from './api/versions.js';
import { registerSyncRoutes } from './api/sync.js';
import { registerStreamRoutes } from './api/stream.js';
import { registerPresenceRoutes } from './api/presence.js';
import { registerShareRoutes } from './api/shares.js';
import { registerAssetRoutes } from './api/assets.js';
import { registerSiteRoutes } from './api/site.js';
import { registerConnectorRoutes } from './api/connectors.js';
import { registerInboxRoutes } from './api/inbox.js';
import { registerVaultRoutes } from './api/vault.js';
import { registerVaultPathRoutes } from './api/vaultPaths.js';
import { registerSearchRoutes } from './api/search.js';
import { registerOrganizationRoutes } from './api/organizations.js';
import { createOrganizations } from './data/organizations.js';
import { createFolderAccess } from './data/folderAccess.js';
import { registerApiKeyRoutes, userForApiKey } from './api/apiKeys.js';
import { registerAccountRoutes } from './api/account.js';
import { seedDemo } from './seed.js';

export const DATABASE_FILE = 'tevra-cloud.sqlite';
const PRESENCE_SWEEP_MS = 10 * 1000;

// Each module adds its routes here; a later resource (organisations, search, keys) is one more line.
const ROUTE_MODULES = [
	registerAuthRoutes,
	registerSpaceRoutes,
	registerFolderRoutes,
	registerFolderAccessRoutes,
	registerFolderExportRoutes,
	registerNoteRoutes,
	registerVersionRoutes,
	registerSyncRoutes,
	registerStreamRoutes,
	registerPresenceRoutes,
	registerShareRoutes,
	registerAssetRoutes,
	registerSearchRoutes,
	registerOrganizationRoutes,
	registerApiKeyRoutes,
	registerAccountRoutes,
	registerSiteRoutes,
	registerConnectorRoutes,
	registerInboxRoutes,
	registerVaultRoutes,
	registerVaultPathRoutes
];

// The AI assistant connector the consent page may name; tests register others through /__control.
const KNOWN_CONNECTORS = [
	{ id: 'claude', name: 'Claude', redirect_uris: ['https://claude.ai/api/mcp/auth_callback'] }
];

function registerKnownConnectors(db) {
	const insert = db.prepare(
		'INSERT OR IGNORE INTO oauth_clients (id, name, redirect_uris) VALUES (?, ?, ?)'
	);
	for (const client of KNOWN_CONNECTORS)
		insert.run(client.id, client.name, JSON.stringify(client.redirect_uris));
}

/**
 * Starts the service and answers {url, svc, close}. `options.clock` (milliseconds) and
 * `options.log` replace the real clock and the console, for tests.
 */
export async function startService(settings, { clock = Date.now, log = console.log } = {}) {
	fs.mkdirSync(settings.dataDir, { recursive: true, mode: 0o700 });
	const db = openDatabase(path.join(settings.dataDir, DATABASE_FILE));
	const secret = loadSigningSecret(settings.dataDir);

	// The origin, which is also the site's address, is known once the port is.
	const server = http.createServer();
	server.keepAliveTimeout = 5000;
	server.listen(settings.port, settings.host);
	try {
		await once(server, 'listening');
	} catch (error) {
		db.close();
		throw error;
	}
	const config = withOrigin(settings, server.address().port);
	const router = createRouter();
	const svc = { db, clock, log, secret, config, publishableKey: publishableKey(secret) };

	svc.changes = createChanges(svc);
	svc.users = createUsers(svc);
	svc.sessions = createSessions(svc);
	svc.outbox = createOutbox(svc);
	svc.spaces = createSpaces(svc);
	svc.folders = createFolders(svc);
	svc.notes = createNotes(svc);
	svc.versions = createVersions(svc);
	svc.shares = createShares(svc);
	svc.assets = createAssets(svc);
	svc.presence = createPresence(svc);
	svc.tickets = createTickets(svc);
	svc.idempotency = createIdempotency(svc);
	svc.organizations = createOrganizations(svc);
	svc.folderAccess = createFolderAccess(svc);
	svc.userForApiKey = (key) => userForApiKey(svc, key);
	svc.bus = createBus(svc);
	svc.switches = settings.testControls ? createSwitches(svc) : null;
	// An event about a folder or its notes goes only to the members who may see that folder.
	svc.publish = (spaceId, type, payload, clientId) => {
		const folder = payload.folder_id ? svc.folders.byId(payload.folder_id) : null;
		const recipients = folder ? svc.folderAccess.readers(folder) : svc.spaces.memberIds(spaceId);
		return svc.bus.publish(recipients, type, { space_id: spaceId, ...payload }, clientId);
	};

	// A viewer who stops sending heartbeats is gone for the others too, not only on their next post.
	svc.sweepPresence = () => {
		for (const noteId of svc.presence.sweep()) {
			const note = svc.notes.byId(noteId);
			if (note)
				svc.publish(note.space_id, 'presence_update', {
					id: noteId,
					folder_id: note.folder_id,
					viewers: svc.presence.viewers(noteId)
				});
		}
	};
	const presenceTimer = setInterval(svc.sweepPresence, PRESENCE_SWEEP_MS);
	presenceTimer.unref();

	for (const register of ROUTE_MODULES) register(router, svc);
	if (svc.switches) registerControlRoutes(router, svc);
	registerKnownConnectors(db);
	server.on('request', createRequestHandler(svc, router, createCors(config.corsOrigins)));
	if (settings.seed === 'demo') await seedDemo(svc);

	async function close() {
		clearInterval(presenceTimer);
		svc.bus.closeAll();
		server.closeAllConnections();
		await new Promise((resolve) => server.close(resolve));
		db.close();
	}

	return { url: config.origin, svc, close };
}
