import { describe, expect, it } from 'vitest';
import { FolderRootNotFoundError, parseCommandError } from './errors';

describe('parseCommandError', () => {
	it.each<[string, unknown, unknown]>([
		['a plain message', 'path escapes the tracked folder', null],
		[
			'a command error',
			{ error_type: 'git_timeout', message: 'git timed out after 30 s' },
			{ errorType: 'git_timeout', message: 'git timed out after 30 s' }
		],
		[
			'extra members are dropped',
			{ error_type: 'root_not_found', message: 'gone', detail: 1 },
			{ errorType: 'root_not_found', message: 'gone' }
		],
		['a numeric error_type', { error_type: 7, message: 'x' }, null],
		['a missing message', { error_type: 'io_error' }, null],
		['the page form itself', { errorType: 'io_error', message: 'x' }, null],
		['null', null, null],
		['undefined', undefined, null],
		['a transport failure', new TypeError('Load failed'), null]
	])('%s', (_name, value, expected) => {
		expect(parseCommandError(value)).toEqual(expected);
	});
});

describe('FolderRootNotFoundError', () => {
	it('is an Error with its own name and a default message', () => {
		const error = new FolderRootNotFoundError();
		expect(error).toBeInstanceOf(Error);
		expect(error.name).toBe('FolderRootNotFoundError');
		expect(error.message).toBe('Folder root not found');
		expect(new FolderRootNotFoundError('/notes is gone').message).toBe('/notes is gone');
	});
});
