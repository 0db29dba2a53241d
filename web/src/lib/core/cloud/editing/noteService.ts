/**
 * The two calls the save controller makes to the notes API, in the answer forms it reads: a
 * change under If-Match, and a fresh read of one note with its ETag. A save is never put in the
 * offline queue: the controller keeps unsaved text itself and saves when the network is back.
 */
import { fetchNote, updateNote } from '../api/endpoints';
import type { ApiResult } from '../api/apiClient';
import type { CloudNote } from '../notes/cloudNote';
import type { FetchAnswer, SaveBody, UpdateAnswer } from './cloudSaveController';

export function toUpdateAnswer(result: ApiResult<CloudNote>): UpdateAnswer {
	if (result.data && result.status >= 200 && result.status < 300 && !result.queued) {
		return { success: true, prompt: result.data, etag: result.headers.get('ETag') };
	}
	if (result.status === 409) return { success: false, conflict: true };
	if (result.status === 404 && result.isApiError) return { success: false, remotelyDeleted: true };
	return {
		success: false,
		error: { message: result.error?.message ?? '' }
	};
}

export function toFetchAnswer(result: ApiResult<CloudNote>): FetchAnswer {
	if (result.data) return { prompt: result.data, etag: result.headers.get('ETag') };
	if (result.status === 404) return 'gone';
	return null;
}

export const cloudNoteService = {
	async updatePrompt(id: string, etag: string, body: SaveBody): Promise<UpdateAnswer> {
		return toUpdateAnswer(await updateNote(id, etag, { ...body }, { skipOfflineQueue: true }));
	},
	async fetchPrompt(id: string): Promise<FetchAnswer> {
		return toFetchAnswer(await fetchNote(id));
	}
};
