/**
 * The notes API's endpoints as the cloud stores call them, one thin function each. Every one
 * goes through `apiClient`, so none throws; `versionsApi` alone throws its failures, as the
 * versions store expects.
 */
import { apiClient, type ApiError, type ApiResult, type QueueOptions } from './apiClient';
import { toListProjection, type CloudNote, type CloudNoteListEntry } from '../notes/cloudNote';

/** The error_type of a refused restore whose parent folder is still deleted. */
export const folder_ancestor_deleted = 'folder_ancestor_deleted';

export interface Space {
	id: string;
	name: string;
	type: 'personal' | 'shared' | string;
	organization_id?: string | null;
	is_default?: boolean;
	[key: string]: unknown;
}

export interface Folder {
	id: string;
	name: string;
	space_id: string;
	parent_id: string | null;
	deleted_at?: string | null;
	[key: string]: unknown;
}

export interface RecentNote {
	id: string;
	title: string;
	folder_id: string;
	folder_name: string;
	space_id: string;
	updated_at: string;
	content_type?: string;
	is_collection?: boolean;
	is_published?: boolean;
	slug?: string | null;
	folder_slug?: string | null;
	is_shared?: boolean;
	[key: string]: unknown;
}

export interface Version {
	id: string;
	version_number: number;
	[key: string]: unknown;
}

const id = encodeURIComponent;

export const fetchSpaces = () => apiClient.get<Space[]>('/api/spaces');

export const fetchSpaceFolders = (spaceId: string) =>
	apiClient.get<Folder[]>(`/api/spaces/${id(spaceId)}/folders`);

export const createSpaceFolder = (
	spaceId: string,
	body: { name: string; parent_id?: string | null; [key: string]: unknown },
	queueOptions?: QueueOptions
) => apiClient.post<Folder>(`/api/spaces/${id(spaceId)}/folders`, body, {}, queueOptions);

/** A share record for a local file; never queued, since a share made later is no share. */
export const createSharedLocalFile = (spaceId: string) =>
	apiClient.post(
		`/api/spaces/${id(spaceId)}/shared-local-files`,
		{},
		{},
		{ skipOfflineQueue: true }
	);

export const updateFolder = (folderId: string, patch: Record<string, unknown>) =>
	apiClient.patch<Folder>(`/api/folders/${id(folderId)}`, patch);

export const deleteFolder = (folderId: string) => apiClient.delete(`/api/folders/${id(folderId)}`);

export const restoreFolder = (folderId: string) =>
	apiClient.post<Folder>(`/api/folders/${id(folderId)}/restore`);

export const moveFolder = (folderId: string, targetParentId: string | null) =>
	apiClient.patch<Folder>(`/api/folders/${id(folderId)}/move`, {
		target_parent_id: targetParentId
	});

export async function fetchFolderNotes(
	folderId: string,
	full = false
): Promise<ApiResult<CloudNote[] | CloudNoteListEntry[]>> {
	const result = await apiClient.get<CloudNote[]>(
		`/api/folders/${id(folderId)}/prompts${full ? '' : '?projection=list'}`
	);
	if (full || !Array.isArray(result.data)) return result;
	return { ...result, data: result.data.map(toListProjection) };
}

/**
 * A 403 or 404 that is not the API's own refusal (a proxy's page, a captive portal) counts as
 * "unreachable" (status 0), not as "gone".
 */
export async function fetchNote(noteId: string): Promise<ApiResult<CloudNote>> {
	const result = await apiClient.get<CloudNote>(`/api/prompts/${id(noteId)}`);
	if ((result.status === 403 || result.status === 404) && result.isApiError !== true) {
		return { ...result, status: 0 };
	}
	return result;
}

export const createNote = (
	folderId: string,
	body: { title: string; description?: string; content: string; [key: string]: unknown },
	queueOptions?: QueueOptions
) => apiClient.post<CloudNote>(`/api/folders/${id(folderId)}/prompts`, body, {}, queueOptions);

export const createNotesBulk = (folderId: string, body: unknown) =>
	apiClient.post(`/api/folders/${id(folderId)}/prompts/bulk`, body);

export const updateNote = (
	noteId: string,
	etag: string,
	patch: Record<string, unknown>,
	queueOptions?: QueueOptions
) =>
	apiClient.patchWithETag<CloudNote>(`/api/prompts/${id(noteId)}`, etag, patch, {}, queueOptions);

export const updateNoteFilePath = (
	noteId: string,
	etag: string,
	filePath: string | null,
	queueOptions?: QueueOptions
) =>
	apiClient.patchWithETag(
		`/api/prompts/${id(noteId)}/file-path`,
		etag,
		{ file_path: filePath },
		{},
		queueOptions
	);

export const moveNoteToFolder = (
	noteId: string,
	etag: string,
	folderId: string,
	queueOptions?: QueueOptions
) =>
	apiClient.patchWithETag<CloudNote>(
		`/api/prompts/${id(noteId)}/folder`,
		etag,
		{ folder_id: folderId },
		{},
		queueOptions
	);

export const updateNoteFrontmatter = (noteId: string, etag: string, frontmatter: unknown) =>
	apiClient.patchWithETag(`/api/prompts/${id(noteId)}/frontmatter`, etag, { frontmatter });

export const deleteNote = (noteId: string, queueOptions?: QueueOptions) =>
	apiClient.delete(`/api/prompts/${id(noteId)}`, {}, queueOptions);

export const restoreNote = (noteId: string) =>
	apiClient.post<CloudNote>(`/api/prompts/${id(noteId)}/restore`);

export function fetchRecentNotes(limit = 20, offset = 0, spaceType?: string) {
	const type = spaceType ? `&space_type=${id(spaceType)}` : '';
	return apiClient.get<{ prompts: RecentNote[]; has_more: boolean }>(
		`/api/prompts/recent?limit=${limit}&offset=${offset}${type}`
	);
}

export const lookupVisibleShare = (
	filePath: string,
	queueOptions?: QueueOptions,
	spaceId?: string
) =>
	apiClient.post(
		'/api/prompts/visible-share/lookup',
		spaceId ? { file_path: filePath, space_id: spaceId } : { file_path: filePath },
		{},
		queueOptions
	);

export interface SyncAnswer<T> {
	data: T | null;
	error?: string;
	status?: number;
}

async function syncCall<T>(
	path: string,
	failedText: string,
	logTag: string
): Promise<SyncAnswer<T>> {
	try {
		const result = await apiClient.get<T>(path);
		if (result.error) return { data: null, error: result.error.message, status: result.status };
		return { data: result.data, status: result.status };
	} catch (error) {
		console.error(logTag, error);
		return { data: null, error: (error instanceof Error && error.message) || failedText };
	}
}

export interface SyncAllData {
	folders: Folder[];
	prompts: CloudNote[];
	versions?: Version[];
	timestamp: string;
}

export interface SyncDeltaData {
	created: CloudNote[];
	updated: CloudNote[];
	deleted: string[];
	foldersCreated: Folder[];
	foldersUpdated: Folder[];
	foldersDeleted: string[];
	timestamp: string;
}

export const syncAll = (includeVersions = false) =>
	syncCall<SyncAllData>(
		`/api/sync/all${includeVersions ? '?include_versions=true' : ''}`,
		'Failed to sync all data',
		'[SyncAPI] syncAll failed:'
	);

export const syncDelta = (since: string, includeVersions = false) =>
	syncCall<SyncDeltaData>(
		`/api/sync/delta?since=${encodeURIComponent(since)}${includeVersions ? '&include_versions=true' : ''}`,
		'Failed to sync changes',
		'[SyncAPI] syncDelta failed:'
	);

/** A failed versions call, thrown with the answer's HTTP status. */
export type VersionsApiError = ApiError & { status: number };

async function versionsCall<T>(result: Promise<ApiResult<T>>): Promise<T> {
	const answer = await result;
	if (answer.error) throw { ...answer.error, status: answer.status } satisfies VersionsApiError;
	return answer.data as T;
}

const versionsPath = (noteId: string) => `/api/prompts/${id(noteId)}/versions`;

export const versionsApi = {
	list: (noteId: string) => versionsCall(apiClient.get<Version[]>(versionsPath(noteId))),
	get: (noteId: string, versionId: string) =>
		versionsCall(apiClient.get<Version>(`${versionsPath(noteId)}/${id(versionId)}`)),
	create: (noteId: string) => versionsCall(apiClient.post<Version>(versionsPath(noteId), {})),
	delete: (noteId: string, versionId: string) =>
		versionsCall(apiClient.delete(`${versionsPath(noteId)}/${id(versionId)}`)),
	restore: (noteId: string, versionId: string) =>
		versionsCall(apiClient.post(`${versionsPath(noteId)}/${id(versionId)}/restore`, {})),
	updateDescription: (
		noteId: string,
		versionId: string,
		description: string,
		init: { signal?: AbortSignal } = {}
	) =>
		versionsCall(
			apiClient.patch<Version>(`${versionsPath(noteId)}/${id(versionId)}`, { description }, init)
		),
	diff: (noteId: string, fromVersionId: string, toVersionId: string) =>
		versionsCall(
			apiClient.get(`${versionsPath(noteId)}/${id(fromVersionId)}/diff/${id(toVersionId)}`)
		)
};
