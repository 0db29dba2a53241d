import { describe, expect, it, vi } from 'vitest';
import { openExternalPath, type ExternalFileOpener, type OpenInTabs } from './fileOpening';

function store(id: string | null): ExternalFileOpener & { calls: string[] } {
	const calls: string[] = [];
	return {
		calls,
		init: vi.fn(async () => (calls.push('init'), true)),
		openExternalFile: vi.fn(async (path: string, options: { deferOpen?: boolean }) => {
			calls.push(`record ${path} ${JSON.stringify(options)}`);
			return id;
		}),
		markManuallyOpened: vi.fn(async (fileId: string) => void calls.push(`mark ${fileId}`))
	};
}

// The tabs' opener: the leave guard answers `leave`; the resolver's id opens when there is one.
const tabsOpener =
	(leave: boolean, opened: unknown[]): OpenInTabs =>
	async (resolver, options) => {
		if (!leave) return false;
		const id = await resolver();
		if (id === undefined) return false;
		opened.push([id, options]);
		return true;
	};

describe('a note opened from outside', () => {
	it.each([
		[
			'opens in a new tab and is marked opened',
			true,
			'f1',
			[['f1', { tab: 'new' }]],
			['init', 'record /n.md {"deferOpen":true}', 'mark f1']
		],
		['makes no record when the current note may not be left', false, 'f1', [], []],
		[
			'opens nothing when the store refuses the path',
			true,
			null,
			[],
			['init', 'record /n.md {"deferOpen":true}']
		]
	])('%s', async (_name, leave, id, tabs, calls) => {
		const s = store(id);
		const opened: unknown[] = [];
		await openExternalPath('/n.md', s, tabsOpener(leave, opened));
		expect(opened).toEqual(tabs);
		expect(s.calls).toEqual(calls);
	});
});
