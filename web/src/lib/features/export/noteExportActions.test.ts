import { describe, expect, it, vi } from 'vitest';
import { ExportSaveError } from './exportSave';
import {
	exportTitle,
	noteExportActions,
	type ExportActionServices,
	type ExportNote
} from './noteExportActions';

function harness(overrides: Partial<ExportActionServices> = {}, note: Partial<ExportNote> = {}) {
	const toasts: string[] = [];
	const services: ExportActionServices = {
		info: (message) => (toasts.push(`info: ${message}`), 'toast-1'),
		success: (message) => void toasts.push(`success: ${message}`),
		error: (message) => void toasts.push(`error: ${message}`),
		dismiss: (id) => void toasts.push(`dismiss: ${id}`),
		exportToPDF: vi.fn(async () => 'saved' as const),
		exportToDocx: vi.fn(async () => 'saved' as const),
		writeText: vi.fn(async () => {}),
		writeRichText: vi.fn(async () => {}),
		download: vi.fn(),
		downloadHtml: vi.fn(async () => {}),
		...overrides
	};
	const current: ExportNote = {
		shownTitle: 'Plan.md',
		readMarkdown: () => '# Plan\n\n**Go**',
		images: { mode: 'local', absolutePath: '/n/Plan.md' },
		...note
	};
	return { toasts, services, actions: noteExportActions(() => current, services) };
}

describe('export titles', () => {
	it.each([
		['Plan.md', 'Plan'],
		['Notes.MARKDOWN', 'Notes'],
		['archive.md.bak', 'archive.md.bak'],
		['.md', 'Untitled Note'],
		['', 'Untitled Note']
	])('%j exports as %j', (shown, title) => {
		expect(exportTitle(shown)).toBe(title);
	});
});

describe('document exports', () => {
	const failure = async () => {
		throw new ExportSaveError('Permission denied (os error 13)');
	};
	it.each([
		['pdf', 'saved', ['success: PDF downloaded']],
		['pdf', 'cancelled', []],
		['pdf', failure, ['error: Could not save the PDF: Permission denied (os error 13)']],
		['pdf', async () => Promise.reject(new Error('boom')), ['error: Failed to generate PDF']],
		['word', 'saved', ['success: Word document downloaded']],
		['word', failure, ['error: Could not save the Word document: Permission denied (os error 13)']],
		[
			'word',
			async () => Promise.reject(new Error('boom')),
			['error: Failed to generate Word document']
		]
	] as const)('%s answering %s says %j', async (format, answer, messages) => {
		const run = vi.fn(typeof answer === 'string' ? async () => answer : answer);
		const { toasts, services, actions } = harness(
			format === 'pdf' ? { exportToPDF: run } : { exportToDocx: run }
		);
		vi.spyOn(console, 'error').mockImplementation(() => {});
		await (format === 'pdf' ? actions.exportPdf() : actions.exportWord());
		const generating = format === 'pdf' ? 'Generating PDF...' : 'Generating Word document...';
		expect(toasts).toEqual([`info: ${generating}`, 'dismiss: toast-1', ...messages]);
		if (typeof answer === 'string')
			expect(format === 'pdf' ? services.exportToPDF : services.exportToDocx).toHaveBeenCalledWith({
				title: 'Plan',
				content: '# Plan\n\n**Go**',
				images: { mode: 'local', absolutePath: '/n/Plan.md' }
			});
	});

	it('fails without exporting when the buffer cannot be converted', async () => {
		const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { toasts, services, actions } = harness({}, { readMarkdown: () => null });
		await actions.exportPdf();
		expect(services.exportToPDF).not.toHaveBeenCalled();
		expect(toasts.at(-1)).toBe('error: Failed to generate PDF');
		expect(spy).toHaveBeenCalledWith(
			'PDF export failed:',
			expect.objectContaining({ message: 'The editor buffer could not be converted' })
		);
	});
});

describe('downloads and copies', () => {
	it('downloads the markdown under the shown title, extension and all', async () => {
		const { services, actions } = harness();
		await actions.download();
		expect(services.download).toHaveBeenCalledWith(
			'# Plan\n\n**Go**',
			'plan-md.md',
			'text/markdown'
		);
	});

	it('downloads a YAML collection and an HTML note as their own text', async () => {
		const yaml = harness({}, { shownTitle: 'Tasks', yaml: '- a: 1\n' });
		await yaml.actions.download();
		expect(yaml.services.download).toHaveBeenCalledWith(
			'- a: 1\n',
			'tasks.yaml',
			'application/x-yaml'
		);
		const html = harness({}, { shownTitle: 'Page', html: '<p>x</p>' });
		await html.actions.download();
		expect(html.services.downloadHtml).toHaveBeenCalledWith('<p>x</p>', 'Page');
	});

	it('downloads a local data file under its own name and copies its text as it stands', async () => {
		const text = '{"a": 1}\n';
		const data = harness(
			{},
			{
				shownTitle: 'Config.json',
				readMarkdown: () => text,
				dataFile: { name: 'Config.json', mime: 'application/json' }
			}
		);
		await data.actions.download();
		expect(data.services.download).toHaveBeenCalledWith(text, 'Config.json', 'application/json');
		await data.actions.copyText();
		expect(data.services.writeText).toHaveBeenCalledWith(text);
		expect(data.toasts).toEqual(['success: Copied']);
	});

	it('says so when a download or a copy fails', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const broken = harness(
			{
				download: () => {
					throw new Error('no');
				},
				writeText: async () => Promise.reject(new Error('no'))
			},
			{}
		);
		await broken.actions.download();
		await broken.actions.copyMarkdown();
		await broken.actions.copyText();
		expect(broken.toasts).toEqual([
			'error: Failed to download file',
			'error: Failed to copy',
			'error: Failed to copy'
		]);
		const unconvertible = harness({}, { readMarkdown: () => null });
		await unconvertible.actions.copyMarkdown();
		expect(unconvertible.toasts).toEqual(['error: Failed to copy']);
	});

	it('copies rich text with the markdown beside it, or the markdown alone', async () => {
		const rich = harness();
		await rich.actions.copyRichText();
		expect(rich.services.writeRichText).toHaveBeenCalledWith(
			expect.stringContaining('font-weight: bold;'),
			'# Plan\n\n**Go**'
		);
		expect(rich.toasts).toEqual(['success: Copied as Rich Text']);
		const plain = harness({ writeRichText: async () => Promise.reject(new Error('no')) });
		await plain.actions.copyRichText();
		expect(plain.services.writeText).toHaveBeenCalledWith('# Plan\n\n**Go**');
		expect(plain.toasts).toEqual(['success: Copied as plain text (Rich Text not supported)']);
		const none = harness({}, { readMarkdown: () => null });
		await none.actions.copyRichText();
		await none.actions.copyLinkedIn();
		expect(none.toasts).toEqual([]);
	});

	it('copies the LinkedIn text', async () => {
		const { services, toasts, actions } = harness();
		await actions.copyLinkedIn();
		expect(services.writeText).toHaveBeenCalledWith(
			'\u{1d40f}\u{1d425}\u{1d41a}\u{1d427}\n\u2800\n\u{1d406}\u{1d428}'
		);
		expect(toasts).toEqual(['success: Copied for LinkedIn']);
	});
});
