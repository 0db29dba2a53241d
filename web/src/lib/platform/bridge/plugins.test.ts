import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getVersion } from './app-info';
import { writeText } from './clipboard';
import { getCurrentDeepLinks, onOpenUrl } from './deep-link';
import { ask, confirm, message, openDialog, saveDialog } from './dialog';
import { createFakeBridge, type FakeBridge } from './fake-bridge';
import { openUrl, revealItemInDir } from './opener';
import { downloadDir, join } from './path';
import {
	closeWindow,
	focusWindow,
	onFocusChanged,
	setWebviewZoom,
	setWindowTheme,
	setWindowTitle
} from './window';

let fake: FakeBridge;

beforeEach(() => {
	fake = createFakeBridge();
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('plugin wrappers', () => {
	it.each<[string, () => Promise<unknown>, string, unknown]>([
		[
			'open a folder',
			() => openDialog({ directory: true, title: 'Open Folder' }),
			'plugin:dialog|open',
			{ directory: true, title: 'Open Folder' }
		],
		[
			'save with a filter',
			() =>
				saveDialog({
					defaultPath: 'plan.md',
					filters: [{ name: 'Markdown files', extensions: ['md'] }]
				}),
			'plugin:dialog|save',
			{ defaultPath: 'plan.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] }
		],
		[
			'message',
			() => message('Saved', { kind: 'info' }),
			'plugin:dialog|message',
			{ kind: 'info', message: 'Saved', buttons: 'ok' }
		],
		[
			'ask',
			() => ask('Remove?'),
			'plugin:dialog|message',
			{ message: 'Remove?', buttons: 'yesNo' }
		],
		[
			'confirm',
			() => confirm('Leave?', { okLabel: 'Leave' }),
			'plugin:dialog|message',
			{ okLabel: 'Leave', message: 'Leave?', buttons: 'okCancel' }
		],
		[
			'open a URL',
			() => openUrl('https://tevra.app/'),
			'plugin:opener|open_url',
			{ url: 'https://tevra.app/' }
		],
		[
			'reveal',
			() => revealItemInDir('/notes/a.md'),
			'plugin:opener|reveal_item_in_dir',
			{ path: '/notes/a.md' }
		],
		['copy', () => writeText('text'), 'plugin:clipboard-manager|write_text', { text: 'text' }],
		['close', () => closeWindow(), 'plugin:window|close', {}],
		['focus', () => focusWindow(), 'plugin:window|set_focus', {}],
		['title', () => setWindowTitle('Plan.md'), 'plugin:window|set_title', { value: 'Plan.md' }],
		['theme of the system', () => setWindowTheme(null), 'plugin:window|set_theme', { value: null }],
		['zoom', () => setWebviewZoom(1.2), 'plugin:webview|set_webview_zoom', { value: 1.2 }],
		[
			'downloads',
			() => downloadDir(),
			'plugin:path|resolve_directory',
			{ directory: 'download', path: null }
		],
		['join', () => join('/d', 'a.pdf'), 'plugin:path|join', { paths: ['/d', 'a.pdf'] }],
		['deep links', () => getCurrentDeepLinks(), 'plugin:deep-link|get_current', {}],
		['version', () => getVersion(), 'plugin:app|version', {}]
	])('%s', async (_name, call, cmd, args) => {
		await call();
		expect(fake.invocations).toEqual([{ cmd, args, options: undefined }]);
	});

	it('pass answers and rejections through unchanged', async () => {
		fake.answer = () => ['/a.md', '/b.md'];
		await expect(openDialog({ multiple: true })).resolves.toEqual(['/a.md', '/b.md']);
		fake.answer = () => false;
		await expect(confirm('Leave?')).resolves.toBe(false);
		fake.answer = () => {
			throw 'Not allowed to open url file:///etc/passwd';
		};
		await expect(openUrl('file:///etc/passwd')).rejects.toBe(
			'Not allowed to open url file:///etc/passwd'
		);
	});
});

describe('plugin events', () => {
	it('hand focus changes and new deep links to their handlers', async () => {
		const focus: unknown[] = [];
		const links: unknown[] = [];
		const stopFocus = await onFocusChanged((event) => focus.push(event));
		await onOpenUrl((urls) => links.push(urls));
		fake.emit('tv://focus-changed', false);
		fake.emit('deep-link://new-url', ['tevra://auth/callback?code=1']);
		stopFocus();
		fake.emit('tv://focus-changed', true);
		expect(focus).toEqual([{ payload: false }]);
		expect(links).toEqual([['tevra://auth/callback?code=1']]);
	});
});

describe('writeText outside the desktop app', () => {
	it('uses the browser clipboard', async () => {
		vi.unstubAllGlobals();
		const written = vi.fn(() => Promise.resolve());
		vi.stubGlobal('navigator', { clipboard: { writeText: written } });
		await writeText('shared link');
		expect(written).toHaveBeenCalledWith('shared link');
		expect(fake.invocations).toEqual([]);
	});
});
