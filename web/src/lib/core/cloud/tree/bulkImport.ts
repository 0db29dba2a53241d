/** Many files made into notes of one folder in one request. */
import type { ApiResult } from '../api/apiClient';
import { createNotesBulk } from '../api/endpoints';

export type ImportSource = 'file_import' | 'folder_import';

export interface ImportFile {
	name: string;
	path: string;
	content: string;
	title?: string;
	lastModified?: number | null;
}

export interface ImportRequest {
	title: string;
	content: string;
	folder_path?: string;
	metadata: {
		import: {
			source: ImportSource;
			original_path: string;
			original_modified_at?: string;
			imported_at: string;
		};
	};
}

export function buildImportRequests(
	files: readonly ImportFile[],
	source: ImportSource,
	now: Date = new Date()
): ImportRequest[] {
	const importedAt = now.toISOString();
	return files.map((file) => {
		const folderPath = file.path.split('/').slice(0, -1).join('/');
		const modified =
			typeof file.lastModified === 'number' && Number.isFinite(file.lastModified)
				? new Date(file.lastModified).toISOString()
				: undefined;
		const request: ImportRequest = {
			title: file.title || file.name.replace(/\.(md|txt)$/i, ''),
			content: file.content,
			metadata: {
				import: {
					source,
					original_path: file.path,
					...(modified ? { original_modified_at: modified } : {}),
					imported_at: importedAt
				}
			}
		};
		if (folderPath) request.folder_path = folderPath;
		return request;
	});
}

export type BulkImportResult =
	| {
			ok: true;
			successCount: number;
			failCount: number;
			duplicateCount: number;
			foldersCreated: number;
			firstPromptId: string | null;
	  }
	| {
			ok: false;
			successCount: 0;
			failCount: 0;
			duplicateCount: 0;
			foldersCreated: number;
			error?: string;
	  };

type BulkAnswer = {
	success_count?: number;
	fail_count?: number;
	duplicate_count?: number;
	folders_created?: number;
	first_prompt_id?: string | null;
};

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export async function bulkImportNotes(
	folderId: string,
	requests: readonly ImportRequest[],
	send: (folderId: string, body: unknown) => Promise<ApiResult> = createNotesBulk
): Promise<BulkImportResult> {
	const none = { ok: false, successCount: 0, failCount: 0, duplicateCount: 0 } as const;
	const answer = await send(folderId, { prompts: requests });
	if (answer.status >= 400 || (answer.error && !answer.data)) {
		const error = answer.error as (BulkAnswer & { message?: string }) | null;
		return {
			...none,
			foldersCreated: count(error?.folders_created),
			error: error?.message || 'Failed to import notes'
		};
	}
	const data = answer.data as BulkAnswer | null;
	if (!data || typeof data !== 'object') return { ...none, foldersCreated: 0 };
	return {
		ok: true,
		successCount: count(data.success_count),
		failCount: count(data.fail_count),
		duplicateCount: count(data.duplicate_count),
		foldersCreated: count(data.folders_created),
		firstPromptId: data.first_prompt_id ?? null
	};
}

const s = (n: number) => (n === 1 ? '' : 's');

/** The toasts after an import of dropped files, in the order they show. */
export function importSummary(
	result: { successCount: number; duplicateCount: number },
	skipped: number,
	limitReached: boolean
): string[] {
	const lines: string[] = [];
	if (result.successCount > 0)
		lines.push(`${result.successCount} note${s(result.successCount)} imported`);
	if (result.duplicateCount > 0)
		lines.push(`${result.duplicateCount} note${s(result.duplicateCount)} skipped (already exist)`);
	if (skipped > 0) lines.push(`${skipped} file${s(skipped)} skipped (invalid or too large)`);
	if (limitReached)
		lines.push('Scan stopped at 500 files. Select a smaller folder to import all files.');
	return lines;
}
