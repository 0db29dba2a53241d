import { describe, expect, it, vi } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { classifyClickedLink, type LinkClickAction } from './classify';
import { followLink, handleLinkClick, LINK_MESSAGES, type LinkClickContext } from './clicks';
import { resolveLinkOnDisk, type DiskProbes } from './diskLinks';

describe('classifying a clicked link', () => {
	const cases: [string, LinkClickAction, boolean?][] = [
		['javascript:alert(1)', { kind: 'blocked', href: 'javascript:alert(1)' }],
		[' JavaScript:alert(1)', { kind: 'blocked', href: 'JavaScript:alert(1)' }],
		['java\tscript:alert(1)', { kind: 'blocked', href: 'javascript:alert(1)' }],
		['file:///etc/passwd', { kind: 'blocked', href: 'file:///etc/passwd' }],
		['data:text/html,<b>x</b>', { kind: 'blocked', href: 'data:text/html,<b>x</b>' }],
		['ftp://host/x.md', { kind: 'blocked', href: 'ftp://host/x.md' }],
		['https://tevra.app/a?b=1', { kind: 'external', href: 'https://tevra.app/a?b=1' }],
		['http://example.com', { kind: 'external', href: 'http://example.com' }],
		['//example.com/x.md', { kind: 'external', href: '//example.com/x.md' }],
		['mailto:me@example.com', { kind: 'external', href: 'mailto:me@example.com' }],
		['tel:+123', { kind: 'external', href: 'tel:+123' }],
		['note://abc', { kind: 'note', noteId: 'abc' }],
		['note://', { kind: 'note', noteId: null }],
		['#goals', { kind: 'fragment', id: 'goals' }],
		['#caf%C3%A9', { kind: 'fragment', id: 'café' }],
		['#', { kind: 'none' }],
		['/n/x.md', { kind: 'absolute', path: '/n/x.md' }],
		['/n/My%20Plan.md#top', { kind: 'absolute', path: '/n/My Plan.md' }],
		['/n/data.yaml', { kind: 'absolute', path: '/n/data.yaml' }],
		['/n/../x.md', { kind: 'dotted-absolute' }],
		['/n/./x.md', { kind: 'dotted-absolute' }],
		['/n/%2E%2E/x.md', { kind: 'dotted-absolute' }],
		['/etc/passwd', { kind: 'unsupported' }],
		[
			'b/y.md#Next%20step',
			{ kind: 'relative', path: 'b/y.md', decoded: 'b/y.md', fragment: 'Next step' }
		],
		[
			'../My%20Note.md',
			{ kind: 'relative', path: '../My%20Note.md', decoded: '../My Note.md', fragment: null }
		],
		[
			'picture.png',
			{ kind: 'relative', path: 'picture.png', decoded: 'picture.png', fragment: null }
		],
		['vscode://file/x.md', { kind: 'unsupported' }],
		// A drive path means nothing off Windows; a share path is refused on Windows only.
		['C:/notes/x.md', { kind: 'unsupported' }],
		['C:/notes/x.md', { kind: 'absolute', path: 'C:/notes/x.md' }, true],
		['C:\\notes\\..\\x.md', { kind: 'dotted-absolute' }, true],
		['\\\\host\\share\\x.md', { kind: 'blocked', href: '\\\\host\\share\\x.md' }, true],
		[
			'\\\\?\\UNC\\host\\share\\x.md',
			{ kind: 'blocked', href: '\\\\?\\UNC\\host\\share\\x.md' },
			true
		],
		['//host/share/x.md', { kind: 'external', href: '//host/share/x.md' }, true]
	];
	it.each(cases)('%s', (href, expected, windows = false) => {
		expect(classifyClickedLink({ type: 'anchor', href }, { windows })).toEqual(expected);
	});

	it('takes a wiki link as it is', () => {
		expect(
			classifyClickedLink({ type: 'wiki', target: 'Plan', heading: 'Goals' }, { windows: false })
		).toEqual({ kind: 'wiki', target: 'Plan', heading: 'Goals' });
	});
});

let counter = 0;
function record(relativePath: string, folderId: string | null = 'F'): LocalFile {
	counter += 1;
	return {
		id: `id-${counter}`,
		folderId,
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/w/${relativePath}`,
		lastModified: 1,
		lastSynced: 1,
		status: 'synced'
	};
}

/** A disk of directories and files, with one symbolic link directory. */
function disk(dirs: string[], files: string[], links: Record<string, string> = {}): DiskProbes {
	return {
		canonicalize: async (path) => links[path] ?? (dirs.includes(path) ? path : null),
		dirExists: async (path) => dirs.includes(path),
		fileExists: async (path) => files.includes(path)
	};
}

function harness(options: {
	note: LocalFile;
	files: LocalFile[];
	probes?: DiskProbes;
	html?: string;
}) {
	const root = document.createElement('div');
	root.innerHTML = options.html ?? '';
	document.body.replaceChildren(root);
	const calls: string[] = [];
	const pending: { fileId: string; slug: string }[] = [];
	const context: LinkClickContext<{ fileId: string; slug: string }> = {
		mode: 'local',
		windows: false,
		note: () => ({ ...options.note, absolutePath: options.note.absolutePath ?? null }),
		files: () => options.files,
		root: () => root,
		scroller: () => root,
		openFile: vi.fn(async (id: string) => (calls.push(`open ${id}`), !id.startsWith('fail'))),
		openExternalFile: vi.fn(async (path: string, link: string) => {
			calls.push(`external ${path} (${link})`);
			return true;
		}),
		openUrl: vi.fn(async (href: string) => void calls.push(`url ${href}`)),
		probes: options.probes ?? disk([], []),
		pendingHeading: {
			set: (fileId, slug) => {
				const token = { fileId, slug };
				pending.push(token);
				return token;
			},
			clear: (token) => pending.splice(pending.indexOf(token), 1)
		},
		recordAnchorJump: (fileId, from, to) => calls.push(`jump ${fileId} ${from}->${to}`),
		notify: (message) => void calls.push(`toast ${message}`)
	};
	return { root, calls, pending, context };
}

describe('following a clicked link', () => {
	const current = record('a/x.md');
	const sibling = record('b/y.md');
	const plan = record('Plan.md');
	const files = [current, sibling, plan];

	it('opens a relative link of the folder, and a wiki link with its heading pending', async () => {
		const h = harness({ note: current, files });
		await followLink({ type: 'anchor', href: '../b/y.md' }, h.context);
		await followLink({ type: 'wiki', target: 'plan', heading: 'Next Steps' }, h.context);
		expect(h.calls).toEqual([`open ${sibling.id}`, `open ${plan.id}`]);
		expect(h.pending).toEqual([{ fileId: plan.id, slug: 'next-steps' }]);
	});

	it('drops the pending heading when the note cannot be opened', async () => {
		const failing = { ...record('Gone.md'), id: 'fail-1' };
		const h = harness({ note: current, files: [current, failing] });
		await followLink({ type: 'wiki', target: 'Gone', heading: 'Top' }, h.context);
		expect(h.calls).toEqual(['open fail-1']);
		expect(h.pending).toEqual([]);
	});

	it('scrolls within the note for a wiki link to itself', async () => {
		const h = harness({ note: current, files, html: '<h2 id="goals">Goals</h2>' });
		const heading = h.root.querySelector('h2')!;
		heading.scrollIntoView = vi.fn();
		await followLink({ type: 'wiki', target: 'a/x', heading: 'Goals' }, h.context);
		expect(heading.scrollIntoView).toHaveBeenCalled();
		expect(h.calls).toEqual([]);
	});

	it('says which wiki link found no note', async () => {
		const h = harness({ note: current, files });
		await followLink({ type: 'wiki', target: 'Nowhere', heading: null }, h.context);
		expect(h.calls).toEqual([`toast ${LINK_MESSAGES.noteNotFound('Nowhere')}`]);
	});

	it('refuses blocked schemes and sends web addresses out', async () => {
		const h = harness({ note: current, files });
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		await followLink({ type: 'anchor', href: 'javascript:alert(1)' }, h.context);
		await followLink({ type: 'anchor', href: 'https://tevra.app' }, h.context);
		await followLink({ type: 'anchor', href: '/n/../x.md' }, h.context);
		await followLink({ type: 'anchor', href: '/n/x.md' }, h.context);
		expect(h.calls).toEqual([
			`toast ${LINK_MESSAGES.blocked}`,
			'url https://tevra.app',
			`toast ${LINK_MESSAGES.dottedPath}`,
			'external /n/x.md (/n/x.md)'
		]);
		expect(warn).toHaveBeenCalledWith(
			'[links] Refusing to open a blocked-scheme link from note content:',
			'javascript:alert(1)'
		);
		warn.mockRestore();
	});

	it('records the scroll position before a jump to a fragment', async () => {
		const h = harness({ note: current, files, html: '<p id="end">end</p>' });
		h.root.scrollTop = 0;
		h.root.querySelector('p')!.scrollIntoView = () => (h.root.scrollTop = 0);
		await followLink({ type: 'anchor', href: '#end' }, h.context);
		await followLink({ type: 'anchor', href: '#missing' }, h.context);
		expect(h.calls).toEqual([`jump ${current.id} 0->0`]);
	});

	it('follows a link out of the folder on the disk, and names what is not there', async () => {
		const h = harness({
			note: current,
			files,
			probes: disk(['/w/a', '/w', '/elsewhere'], ['/elsewhere/z.md'])
		});
		await followLink({ type: 'anchor', href: '../../elsewhere/z.md' }, h.context);
		await followLink({ type: 'anchor', href: '../../elsewhere/My%20Gone.md' }, h.context);
		await followLink({ type: 'anchor', href: 'picture.png' }, h.context);
		expect(h.calls).toEqual([
			'external /elsewhere/z.md (../../elsewhere/z.md)',
			`toast ${LINK_MESSAGES.fileNotFound('../../elsewhere/My Gone.md')}`,
			`toast ${LINK_MESSAGES.unsupported}`
		]);
	});

	it('gives up on a disk that does not answer within the deadline', async () => {
		vi.useFakeTimers();
		const standalone = record('loose.md', null);
		const never = new Promise<never>(() => {});
		const h = harness({
			note: standalone,
			files: [standalone],
			probes: { canonicalize: () => never, dirExists: () => never, fileExists: () => never }
		});
		const done = followLink({ type: 'anchor', href: 'other.md' }, h.context);
		await vi.advanceTimersByTimeAsync(2000);
		await done;
		expect(h.calls).toEqual([`toast ${LINK_MESSAGES.timedOut}`]);
		vi.useRealTimers();
	});

	it('takes only clicks on links inside the document', () => {
		const h = harness({
			note: current,
			files,
			html: '<p>text <a href="https://tevra.app"><b>bold link</b></a></p>'
		});
		const click = (target: Element) => {
			const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
			Object.defineProperty(event, 'target', { value: target });
			return { taken: handleLinkClick(event, h.context), prevented: event.defaultPrevented };
		};
		expect(click(h.root.querySelector('b')!)).toEqual({ taken: true, prevented: true });
		expect(click(h.root.querySelector('p')!)).toEqual({ taken: false, prevented: false });
		const outside = document.createElement('a');
		outside.href = 'https://elsewhere.example';
		document.body.append(outside);
		expect(click(outside)).toEqual({ taken: false, prevented: false });
	});
});

describe('resolving a link on the disk', () => {
	it('climbs from the canonical directory, so ".." leaves a linked folder where it points', async () => {
		const probes = disk(['/real/deep', '/real', '/home/n'], ['/real/x.md'], {
			'/home/n/linked': '/real/deep'
		});
		// /home/n/linked is a symbolic link to /real/deep: its ".." is /real.
		expect(await resolveLinkOnDisk('/home/n/linked/note.md', '../x.md', probes)).toBe('/real/x.md');
		expect(await resolveLinkOnDisk('/home/n/linked/note.md', 'missing/x.md', probes)).toBeNull();
	});
});
