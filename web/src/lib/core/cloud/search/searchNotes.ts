/**
 * `searchNotes`: the cloud workspace's one search. It asks the service and, when the service
 * cannot answer now (no connection, deadline, 429, 5xx), answers from the offline index over the
 * encrypted cache instead. It never throws: every way it ends is a `SearchOutcome`.
 *
 * Each caller names its surface ("sidebar", "tree", "palette") in X-Client-ID, so the service
 * supersedes only an older request of the same surface; a search that the user's change of
 * account or the caller's signal overtakes ends as "cancelled" and shows nothing.
 */
import type { ApiError, ApiResult, RequestInitWithHeaders } from '../api/apiClient';
import type { Folder, Space } from '../api/endpoints';
import type { CloudNote } from '../notes/cloudNote';
import { noteKind } from '../notes/noteKind';
import type { PromptFacts, SyncIdentity } from '../offline/offlineCache';
import type { SearchResultItem } from '../offline/offlineSearch';
import {
	distinctSearchTerms,
	parseSearchFilters,
	passesSearchFilters,
	type SearchFilterId
} from './filters';

export interface SearchResult {
	id: string;
	prompt_id: string;
	folder_id: string;
	space_id: string;
	title: string;
	description: string;
	snippet: string;
	rank: number;
	match_type: string;
	is_approximate: boolean;
	folder_name: string;
	space_name: string;
	org_name?: string | null;
	updated_at: string;
	is_version: boolean;
	version_number?: number | null;
	version_date: string;
	is_shared: boolean;
	is_published?: boolean;
	is_html?: boolean;
	is_collection?: boolean;
}

export type SearchSource = 'server' | 'offline';

export type SearchOutcome =
	| { kind: 'success'; source: SearchSource; results: SearchResult[] }
	| { kind: 'error'; status?: number; message: string }
	| { kind: 'superseded' }
	| { kind: 'cancelled' };

export type SearchSurface = 'sidebar' | 'tree' | 'palette';

export interface SearchOptions {
	signal?: AbortSignal;
	teamOnly?: boolean;
	surface?: SearchSurface;
}

export const SEARCH_DEADLINE_MS = 10_000;
export const RETRY_AFTER_DEFAULT_MS = 1_000;
export const RETRY_AFTER_MAX_MS = 2_000;
export const MAX_SEARCH_TERMS = 16;
export const OFFLINE_SEARCH_NOTICE = 'Offline search: titles and descriptions only';

export const SEARCH_MESSAGES = {
	signInAgain: 'Please sign in again to search your notes.',
	noAccess: 'You do not have access to search this space.',
	failed: 'Search could not be completed.',
	deadline: 'Search deadline exceeded.',
	notReady: 'Offline search is not ready for this account.',
	changed: 'Offline search changed; please search again.',
	versionsFailed: 'Offline version search could not be completed.'
} as const;

export const tooManyTermsMessage = (max: number) => `Use at most ${max} distinct search terms.`;

/** Retry-After as a wait: seconds, else an HTTP date, else the default; never over 2 s. */
export function retryDelayMs(header: string | null, now: number): number {
	const clamp = (ms: number) => Math.min(RETRY_AFTER_MAX_MS, Math.max(0, ms));
	if (header === null || header.trim() === '') return RETRY_AFTER_DEFAULT_MS;
	const text = header.trim();
	if (/^\d+(\.\d+)?$/.test(text)) return clamp(Number(text) * 1000);
	const date = Date.parse(text);
	return Number.isFinite(date) ? clamp(date - now) : RETRY_AFTER_DEFAULT_MS;
}

export interface SearchCache {
	getIdentity(): SyncIdentity;
	waitForStableIdentity(): Promise<boolean>;
	getPromptMetadataByIds(ids: string[]): Promise<Map<string, CloudNote['metadata']>>;
	getAllFolders(): Promise<Folder[]>;
	selectPrompts(
		predicate: (facts: PromptFacts) => boolean,
		contentless?: boolean
	): Promise<CloudNote[]>;
}

export interface SearchIndex {
	release(reason?: string): void;
	getGeneration(): number;
	retryIfDegraded(): Promise<void>;
	init(): Promise<void>;
	hasVersionsIndexed(): boolean;
	rebuildIndex(includeVersions?: boolean): Promise<boolean>;
	search(query: string, spaceId?: string | null, includeVersions?: boolean): SearchResultItem[];
}

export interface SearchNotesDeps {
	get<T>(path: string, init: RequestInitWithHeaders): Promise<ApiResult<T>>;
	clientId(): string;
	/** Refreshes the sign-in session; the new access token, or null without a session. */
	refreshSession(): Promise<string | null>;
	goToSignIn(): void;
	userId(): string | null;
	/** Calls back whenever the signed-in user may have changed; answers the unsubscribe. */
	watchUser(changed: () => void): () => void;
	online(): boolean;
	cache: SearchCache;
	index: SearchIndex;
	prepareOfflineSearch(): Promise<void>;
	spaces(): Space[];
	organizations(): Array<{ id: string; name: string }>;
	now(): number;
}

interface ServerAnswer {
	data: SearchResult[] | null;
	status: number;
	retryMs: number;
	error: ApiError | null;
}

const errorOutcome = (message: string, status?: number): SearchOutcome =>
	status === undefined ? { kind: 'error', message } : { kind: 'error', status, message };

/** A wait that ends early when the signal fires. */
function pause(ms: number, signal: AbortSignal): Promise<void> {
	return new Promise((resolve) => {
		if (signal.aborted) return resolve();
		const done = () => {
			clearTimeout(timer);
			signal.removeEventListener('abort', done);
			resolve();
		};
		const timer = setTimeout(done, ms);
		signal.addEventListener('abort', done);
	});
}

export function createSearchNotes(deps: SearchNotesDeps) {
	async function ask(
		text: string,
		spaceId: string | null | undefined,
		includeVersions: boolean,
		signal: AbortSignal,
		teamOnly: boolean,
		token: string | null,
		surface: SearchSurface
	): Promise<ServerAnswer> {
		const none: ServerAnswer = {
			data: null,
			status: 0,
			retryMs: RETRY_AFTER_DEFAULT_MS,
			error: null
		};
		if (signal.aborted) return { ...none, error: { error: 'request_aborted', message: '' } };
		const params = new URLSearchParams({ q: text });
		if (spaceId) params.set('space_id', spaceId);
		if (includeVersions) params.set('include_versions', 'true');
		if (teamOnly) params.set('team_only', 'true');
		const controller = new AbortController();
		let deadlinePassed = false;
		const timer = setTimeout(() => {
			deadlinePassed = true;
			controller.abort();
		}, SEARCH_DEADLINE_MS);
		const follow = () => controller.abort();
		signal.addEventListener('abort', follow);
		const headers: Record<string, string> = { 'X-Client-ID': `${deps.clientId()}:${surface}` };
		if (token) headers.Authorization = `Bearer ${token}`;
		try {
			const result = await deps.get<SearchResult[]>(`/api/search?${params}`, {
				signal: controller.signal,
				headers
			});
			const retryMs = retryDelayMs(result.headers.get('Retry-After'), deps.now());
			if (deadlinePassed && !signal.aborted)
				return {
					...none,
					error: { error: 'network_error', message: SEARCH_MESSAGES.deadline }
				};
			return { data: result.data, status: result.status, retryMs, error: result.error };
		} finally {
			clearTimeout(timer);
			signal.removeEventListener('abort', follow);
		}
	}

	async function searchNotes(
		text: string,
		spaceId?: string | null,
		includeVersions = false,
		options: SearchOptions = {},
		allowRetry = true
	): Promise<SearchOutcome> {
		const controller = new AbortController();
		const signal = controller.signal;
		const follow = () => controller.abort();
		if (options.signal?.aborted) controller.abort();
		else options.signal?.addEventListener('abort', follow);
		const startUser = deps.userId();
		const stopWatching = deps.watchUser(() => {
			if (deps.userId() !== startUser) controller.abort();
		});
		const teamOnly = options.teamOnly === true;
		const surface = options.surface ?? 'sidebar';
		const cancelled: SearchOutcome = { kind: 'cancelled' };
		try {
			// The service refuses such a query anyway; saying so here spares it the request.
			if (distinctSearchTerms(parseSearchFilters(text).query) > MAX_SEARCH_TERMS)
				return errorOutcome(tooManyTermsMessage(MAX_SEARCH_TERMS), 400);
			if (deps.online()) {
				let token: string | null = null;
				const send = () => ask(text, spaceId, includeVersions, signal, teamOnly, token, surface);
				let answer = await send();
				if (signal.aborted) return cancelled;
				if (answer.status === 401) {
					token = await deps.refreshSession();
					if (signal.aborted) return cancelled;
					if (!token) {
						deps.goToSignIn();
						return errorOutcome(SEARCH_MESSAGES.signInAgain, 401);
					}
					answer = await send();
					if (signal.aborted) return cancelled;
				}
				const again =
					answer.status === 503 ||
					answer.status === 409 ||
					answer.error?.error === 'request_aborted';
				if (allowRetry && again) {
					if (answer.status === 503) await pause(answer.retryMs, signal);
					if (signal.aborted) return cancelled;
					answer = await send();
					if (signal.aborted) return cancelled;
				}
				if (answer.status === 409) return { kind: 'superseded' };
				if (answer.error === null && answer.status !== 0) {
					deps.index.release('server-search');
					return { kind: 'success', source: 'server', results: answer.data ?? [] };
				}
				if (answer.status === 401) {
					deps.goToSignIn();
					return errorOutcome(SEARCH_MESSAGES.signInAgain, 401);
				}
				if (answer.status === 403) return errorOutcome(SEARCH_MESSAGES.noAccess, 403);
				if (answer.status !== 0 && answer.status !== 429 && answer.status < 500) {
					const message =
						answer.error?.error === 'too_many_search_terms'
							? tooManyTermsMessage(answer.error.max_terms ?? MAX_SEARCH_TERMS)
							: answer.error?.message || SEARCH_MESSAGES.failed;
					return errorOutcome(message, answer.status);
				}
			}
			for (let attempt = 0; attempt < 2; attempt++) {
				const outcome = await searchOffline(text, spaceId, includeVersions, teamOnly, signal);
				if (outcome !== 'again') return outcome;
			}
			return errorOutcome(SEARCH_MESSAGES.changed);
		} catch (error) {
			if (signal.aborted) return cancelled;
			console.error('[CloudSearch] search failed:', error);
			return errorOutcome(SEARCH_MESSAGES.failed);
		} finally {
			stopWatching();
			options.signal?.removeEventListener('abort', follow);
		}
	}

	/** 'again' when the index was rebuilt or released under the search: it runs once more. */
	async function searchOffline(
		text: string,
		spaceId: string | null | undefined,
		includeVersions: boolean,
		teamOnly: boolean,
		signal: AbortSignal
	): Promise<SearchOutcome | 'again'> {
		const user = deps.userId();
		const identity = deps.cache.getIdentity();
		const notReady = errorOutcome(SEARCH_MESSAGES.notReady);
		if (!user || identity.userId !== user) return notReady;
		const sameIdentity = () => {
			const now = deps.cache.getIdentity();
			return now.userId === identity.userId && now.epoch === identity.epoch;
		};
		const generation = deps.index.getGeneration();
		const settled = await deps.cache.waitForStableIdentity();
		if (signal.aborted) return { kind: 'cancelled' };
		if (deps.index.getGeneration() !== generation) return 'again';
		if (!settled || !sameIdentity() || deps.userId() !== user) return notReady;

		const { filters, query } = parseSearchFilters(text);
		await deps.prepareOfflineSearch();
		if (signal.aborted) return { kind: 'cancelled' };
		if (deps.index.getGeneration() !== generation) return 'again';

		let results: SearchResult[];
		if (query === '' && filters.length > 0) {
			results = await filterOnly(filters, spaceId, teamOnly);
		} else {
			await deps.index.retryIfDegraded();
			await deps.index.init();
			if (signal.aborted) return { kind: 'cancelled' };
			if (deps.index.getGeneration() !== generation) return 'again';
			if (includeVersions && !deps.index.hasVersionsIndexed()) {
				const rebuilt = await deps.index.rebuildIndex(true);
				if (signal.aborted) return { kind: 'cancelled' };
				if (!rebuilt) return errorOutcome(SEARCH_MESSAGES.versionsFailed);
			}
			const found = deps.index.search(query, spaceId ?? null, includeVersions);
			const metadata = await deps.cache.getPromptMetadataByIds([
				...new Set(found.map((row) => row.prompt_id))
			]);
			const teamSpaces = organisationSpaces();
			results = found
				.map((row) => withKind(row, metadata.get(row.prompt_id)))
				.filter((row) => passesSearchFilters(row, filters))
				.filter((row) => !teamOnly || teamSpaces.has(row.space_id));
		}
		if (signal.aborted) return { kind: 'cancelled' };
		if (deps.index.getGeneration() !== generation) return 'again';
		if (!sameIdentity() || deps.userId() !== user) return notReady;
		return { kind: 'success', source: 'offline', results };
	}

	function organisationSpaces(): Set<string> {
		return new Set(
			deps
				.spaces()
				.filter((space) => space.type === 'shared' && space.organization_id)
				.map((space) => space.id)
		);
	}

	function withKind(
		row: SearchResultItem,
		metadata: CloudNote['metadata'] | undefined
	): SearchResult {
		const kind = noteKind({ metadata: metadata ?? null });
		return { ...row, is_html: kind === 'html', is_collection: kind === 'yaml' };
	}

	async function filterOnly(
		filters: SearchFilterId[],
		spaceId: string | null | undefined,
		teamOnly: boolean
	): Promise<SearchResult[]> {
		const spaces = new Map(deps.spaces().map((space) => [space.id, space]));
		const orgNames = new Map(deps.organizations().map((org) => [org.id, org.name]));
		const teamSpaces = organisationSpaces();
		const folders = new Map(
			(await deps.cache.getAllFolders())
				.filter((folder) => !spaceId || folder.space_id === spaceId)
				.filter((folder) => !teamOnly || teamSpaces.has(folder.space_id))
				.map((folder) => [folder.id, folder])
		);
		const notes = await deps.cache.selectPrompts(
			(facts) => folders.has(facts.folder_id) && passesSearchFilters(facts, filters),
			true
		);
		notes.sort((a, b) => (b.updated_at ?? '').localeCompare(a.updated_at ?? ''));
		return notes.map((note) => {
			const folder = folders.get(note.folder_id)!;
			const space = spaces.get(folder.space_id);
			const orgName = space?.organization_id ? orgNames.get(space.organization_id) : undefined;
			const kind = noteKind(note);
			return {
				id: note.id,
				prompt_id: note.id,
				folder_id: note.folder_id,
				space_id: folder.space_id,
				title: note.title,
				description: note.description ?? '',
				snippet: note.description ?? '',
				rank: 1,
				match_type: 'filter',
				is_approximate: false,
				folder_name: folder.name,
				space_name: space?.name ?? '',
				...(orgName ? { org_name: orgName } : {}),
				updated_at: note.updated_at,
				is_version: false,
				version_date: '',
				is_shared: note.is_shared === true,
				is_published: note.is_published === true,
				is_html: kind === 'html',
				is_collection: kind === 'yaml'
			};
		});
	}

	return searchNotes;
}
