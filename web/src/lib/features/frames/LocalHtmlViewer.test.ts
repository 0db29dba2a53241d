import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import LocalHtmlViewer from './LocalHtmlViewer.svelte';

const host = vi.hoisted(() => ({
	desktop: true,
	calls: [] as { command: string; args: Record<string, unknown> }[],
	refuse: null as string | null
}));

vi.mock('$lib/platform/bridge/platform', () => ({ isDesktopApp: () => host.desktop }));
vi.mock('$lib/platform/bridge/ipc', () => ({
	invoke: async (command: string, args: Record<string, unknown>) => {
		host.calls.push({ command, args });
		if (command === 'html_frame_open') {
			if (host.refuse) throw host.refuse;
			return `tvframe://localhost/${args.token as string}/index.html`;
		}
		return null;
	}
}));

const file = { id: 'f1', absolutePath: '/notes/site/page.html', name: 'page.html' };
const frame = () => document.querySelector<HTMLIFrameElement>('.html-viewer-frame');
const opened = () => host.calls.filter((c) => c.command === 'html_frame_open');
const commands = () =>
	host.calls.map((c) => `${c.command === 'html_frame_open' ? 'open' : 'close'} ${c.args.token}`);

beforeEach(() => {
	host.desktop = true;
	host.calls = [];
	host.refuse = null;
});

describe('LocalHtmlViewer in the desktop application', () => {
	it('registers the text with its folder and shows the answered address behind a cover until loaded', async () => {
		render(LocalHtmlViewer, { file, content: '<p>hi</p>' });
		await waitFor(() => expect(frame()).not.toBeNull());
		const [open] = opened();
		expect(open!.args).toEqual({
			token: expect.stringMatching(/^[0-9a-f]{32}$/),
			html: '<p>hi</p>',
			directory: '/notes/site'
		});
		expect(frame()!.getAttribute('src')).toBe(
			`tvframe://localhost/${open!.args.token as string}/index.html`
		);
		expect(frame()!.getAttribute('sandbox')).toBe('allow-scripts');
		expect(frame()!.title).toBe('page.html');
		expect(frame()!.tabIndex).toBe(-1);
		expect(document.querySelector('.html-viewer-cover')).not.toBeNull();
		expect(screen.getByText('Read-only').title).toBe(
			"HTML files open read-only, in an isolated frame — Tevra's editor is markdown-only"
		);
		await fireEvent.load(frame()!);
		expect(document.querySelector('.html-viewer-cover')).toBeNull();
		expect(frame()!.hasAttribute('tabindex')).toBe(false);
	});

	it('closes the old registration before opening the new text, and closes it when the file goes missing', async () => {
		const view = render(LocalHtmlViewer, { file, content: 'one' });
		await waitFor(() => expect(frame()).not.toBeNull());
		const first = frame()!.getAttribute('src');
		await view.rerender({ file, content: 'two' });
		await waitFor(() => expect(frame()?.getAttribute('src')).toMatch(/^tvframe:/));
		expect(frame()!.getAttribute('src')).not.toBe(first);
		const [a, b] = opened().map((c) => c.args.token);
		expect(commands()).toEqual([`open ${a}`, `close ${a}`, `open ${b}`]);
		expect(opened()[1]!.args.html).toBe('two');

		await view.rerender({ file, content: 'two', missing: true });
		await waitFor(() => expect(commands()).toContain(`close ${b}`));
		expect(screen.getByRole('status').textContent).toBe('File no longer exists on disk');
		expect(frame()).toBeNull();
	});

	it('closes its registration when it goes away', async () => {
		const view = render(LocalHtmlViewer, { file, content: 'one' });
		await waitFor(() => expect(frame()).not.toBeNull());
		view.unmount();
		const [token] = opened().map((c) => c.args.token);
		await waitFor(() => expect(commands()).toEqual([`open ${token}`, `close ${token}`]));
	});

	it('shows the failure notice when the registration is refused', async () => {
		host.refuse = 'html frame: child-frame guard unavailable';
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		render(LocalHtmlViewer, { file, content: 'one' });
		const alert = await screen.findByRole('alert');
		expect(alert.textContent).toContain('This file could not be shown');
		expect(alert.textContent).toContain(
			"The preview is unavailable; if the app's navigation protection failed, restart the app."
		);
		expect(errors).toHaveBeenCalledWith(
			'[html-frame] could not open the frame document:',
			'html frame: child-frame guard unavailable'
		);
		errors.mockRestore();
	});
});

describe('LocalHtmlViewer in a browser', () => {
	it('puts the text into srcdoc with its base pinned, and registers nothing', async () => {
		host.desktop = false;
		render(LocalHtmlViewer, { file, content: '<!doctype html><img src="a.png">' });
		expect(frame()!.getAttribute('srcdoc')).toBe(
			'<!doctype html><base href="about:srcdoc"><img src="a.png">'
		);
		expect(frame()!.hasAttribute('src')).toBe(false);
		expect(host.calls).toEqual([]);
	});
});
