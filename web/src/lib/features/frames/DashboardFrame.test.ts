import { render, waitFor } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import DashboardFrame from './DashboardFrame.svelte';

const host = vi.hoisted(() => ({
	desktop: false,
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

const frame = () => document.querySelector<HTMLIFrameElement>('.dashboard-iframe');
const note = { noteId: 'n1', title: 'Sales', content: '<html><head></head><body>hi</body></html>' };

beforeEach(() => {
	host.desktop = false;
	host.calls = [];
	host.refuse = null;
	localStorage.clear();
});

describe('DashboardFrame', () => {
	it('shows the document in a sandboxed frame, and the text read-only when toggled', async () => {
		const view = render(DashboardFrame, note);
		expect(frame()!.getAttribute('sandbox')).toBe('allow-scripts');
		expect(frame()!.title).toBe('Sales dashboard');
		expect(frame()!.getAttribute('srcdoc')).toContain('var G=1,');
		view.component.toggleDashboard();
		await waitFor(() => expect(frame()).toBeNull());
		const source = document.querySelector<HTMLTextAreaElement>('.dashboard-source-textarea')!;
		expect(source.value).toBe(note.content);
		expect(source.readOnly).toBe(true);
		expect(source.getAttribute('spellcheck')).toBe('false');
		// Showing it again builds the document under a new generation.
		view.component.toggleDashboard();
		await waitFor(() => expect(frame()!.getAttribute('srcdoc')).toContain('var G=3,'));
	});

	it('keeps the font size within 12 to 24 under the note own key, and starts from it', () => {
		const view = render(DashboardFrame, note);
		expect(view.component.dashboardFontSize()).toBe(18);
		for (let i = 0; i < 10; i++) view.component.dashboardFontIncrease();
		expect(view.component.dashboardFontSize()).toBe(24);
		expect(localStorage.getItem('tv-dash-font-n1')).toBe('24');
		for (let i = 0; i < 20; i++) view.component.dashboardFontDecrease();
		expect(view.component.dashboardFontSize()).toBe(12);
		view.unmount();
		expect(render(DashboardFrame, note).component.dashboardFontSize()).toBe(12);
	});

	it('in the desktop application shows the registered address, and the failure notice when refused', async () => {
		host.desktop = true;
		const view = render(DashboardFrame, note);
		await waitFor(() => expect(frame()?.getAttribute('src')).toMatch(/^tvframe:\/\/localhost\//));
		view.unmount();
		await waitFor(() =>
			expect(host.calls.map((c) => c.command)).toEqual(['html_frame_open', 'html_frame_close'])
		);
		host.refuse = 'refused';
		render(DashboardFrame, { ...note, noteId: 'n2' });
		await waitFor(() =>
			expect(document.querySelector('.dashboard-frame-failure')?.textContent).toContain(
				'This dashboard could not be shown'
			)
		);
	});
});
