import { describe, expect, it } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import type { CloudNote } from '../notes/cloudNote';
import { lockMessage, LOCK_MESSAGES, limitShare } from './locks';
import { RESCUE_MESSAGES, saveAsNewNote } from './rescue';

const answer = (status: number, data: CloudNote | null = null): ApiResult<CloudNote> => ({
	data,
	error: data ? null : { error: 'x', message: 'x' },
	headers: new Headers(),
	status
});

describe('saving the text of a note deleted elsewhere as a new note', () => {
	const input = { folderId: 'f1', title: '  ', description: ' d ', content: '' };
	const created = { id: 'new', folder_id: 'f1', title: 'Untitled Note', updated_at: '' };

	it('creates it in the same folder, untitled and blank texts made savable', async () => {
		const sent: unknown[] = [];
		const result = await saveAsNewNote(input, {
			online: () => true,
			create: async (folderId, body) => (sent.push({ folderId, ...body }), answer(201, created))
		});
		expect(result).toEqual({ ok: true, note: created });
		expect(sent).toEqual([
			{ folderId: 'f1', title: 'Untitled Note', description: 'd', content: '\u200B' }
		]);
	});

	it.each([
		['offline', false, 0, RESCUE_MESSAGES.offline],
		['a 403', true, 403, RESCUE_MESSAGES.noAccess],
		['a 404', true, 404, RESCUE_MESSAGES.noAccess],
		['a 500', true, 500, RESCUE_MESSAGES.failed]
	])('answers %s with its message', async (_name, online, status, message) => {
		const result = await saveAsNewNote(input, {
			online: () => online,
			create: async () => answer(status)
		});
		expect(result).toEqual({ ok: false, message });
	});
});

describe('lock messages', () => {
	it.each([
		[{ is_mirror: true, folder_permission: 'read', versionShown: true }, LOCK_MESSAGES.mirror],
		[{ folder_permission: 'read', versionShown: true }, LOCK_MESSAGES.folder],
		[{ versionShown: true }, LOCK_MESSAGES.version],
		[{ folder_permission: 'write' }, null]
	])('%o → %s', (note, message) => expect(lockMessage(note)).toBe(message));

	it('writes the share of the limit with two decimals', () => {
		expect(limitShare(409_600, 819_200)).toBe('50.00%');
		expect(limitShare(819_201, 819_200)).toBe('100.00%');
	});
});
