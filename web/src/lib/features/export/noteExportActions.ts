/**
 * The editor's copy and export actions on the open note, with their messages: PDF and Word
 * documents, the plain downloads, and the Markdown, rich-text and LinkedIn copies.
 */
import { toastStore } from '$lib/core/stores/toastStore';
import { writeText } from '$lib/platform/bridge';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import type { ImageResolveContext } from '$lib/core/render/imageSources';
import { downloadBlob, downloadHtml } from './downloads';
import { ExportSaveError, type SaveOutcome } from './exportSave';
import type { ExportInput } from './export';
import { exportSlug, frontmatterForExport } from './naming';
import { linkedinCopyText } from './linkedin';
import { richTextCopyHtml } from './richText';

export const UNCONVERTIBLE_BUFFER = 'The editor buffer could not be converted';
const GENERATING_TOAST_MS = 30_000;

/** The open note as the actions see it. */
export interface ExportNote {
	/** The title shown in the editor: a local note's file name with its extension. */
	shownTitle: string;
	/** The note's markdown, front matter included; null when the editor's buffer cannot be converted. */
	readMarkdown(): string | null;
	images: ImageResolveContext | null;
	/** A front-matter mapping kept apart from the text (none for a local note: its text holds it). */
	frontmatter?: Record<string, unknown> | null;
	/** An HTML note's stored document, or a YAML collection's text, when the note is one. */
	html?: string;
	yaml?: string;
	/** A local data file: its text downloads under its own name, as this type. */
	dataFile?: { name: string; mime: string };
}

export interface ExportActionServices {
	info(message: string, duration: number): string;
	success(message: string): void;
	error(message: string): void;
	dismiss(id: string): void;
	exportToPDF(input: ExportInput): Promise<SaveOutcome>;
	exportToDocx(input: ExportInput): Promise<SaveOutcome>;
	writeText(text: string): Promise<void>;
	/** Rich text with its plain-text flavour; rejects when the clipboard refuses it. */
	writeRichText(html: string, text: string): Promise<void>;
	download(data: string, filename: string, mime: string): void;
	downloadHtml(html: string, title: string): Promise<void>;
}

export async function writeRichText(html: string, text: string): Promise<void> {
	if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write)
		throw new Error('Rich text is not supported');
	await navigator.clipboard.write([
		new ClipboardItem({
			'text/html': new Blob([html], { type: 'text/html' }),
			'text/plain': new Blob([text], { type: 'text/plain' })
		})
	]);
}

export const defaultExportActionServices: ExportActionServices = {
	info: (message, duration) => toastStore.info(message, duration),
	success: (message) => void toastStore.success(message),
	error: (message) => void toastStore.error(message),
	dismiss: (id) => toastStore.dismiss(id),
	// Each exporter and its library load on first use.
	exportToPDF: async (input) => (await import('./pdf')).exportToPDF(input),
	exportToDocx: async (input) => (await import('./docx')).exportToDocx(input),
	writeText,
	writeRichText,
	download: (data, filename, mime) => downloadBlob(data, filename, mime),
	downloadHtml
};

/** The title of an exported document: the file name without a final ".md" or ".markdown". */
export function exportTitle(shownTitle: string): string {
	const title = shownTitle.replace(/\.(?:md|markdown)$/i, '').trim();
	return title || 'Untitled Note';
}

const DOCUMENTS = {
	pdf: {
		kind: 'PDF',
		generating: 'Generating PDF...',
		done: 'PDF downloaded',
		log: 'PDF export failed:'
	},
	word: {
		kind: 'Word document',
		generating: 'Generating Word document...',
		done: 'Word document downloaded',
		log: 'DOCX export failed:'
	}
} as const;

export function noteExportActions(
	note: () => ExportNote,
	services: ExportActionServices = defaultExportActionServices
) {
	function markdown(current: ExportNote): string {
		const text = current.readMarkdown();
		if (text === null) throw new Error(UNCONVERTIBLE_BUFFER);
		return text;
	}

	async function exportDocument(format: keyof typeof DOCUMENTS): Promise<void> {
		const texts = DOCUMENTS[format];
		const toast = services.info(texts.generating, GENERATING_TOAST_MS);
		try {
			const current = note();
			const input: ExportInput = {
				title: exportTitle(current.shownTitle),
				content: markdown(current),
				images: current.images
			};
			const outcome =
				format === 'pdf' ? await services.exportToPDF(input) : await services.exportToDocx(input);
			services.dismiss(toast);
			if (outcome === 'saved') services.success(texts.done);
		} catch (error) {
			services.dismiss(toast);
			console.error(texts.log, error);
			services.error(
				error instanceof ExportSaveError
					? `Could not save the ${texts.kind}: ${error.message}`
					: `Failed to generate ${texts.kind}`
			);
		}
	}

	async function download(): Promise<void> {
		try {
			const current = note();
			const slug = exportSlug(current.shownTitle);
			if (current.dataFile)
				services.download(markdown(current), current.dataFile.name, current.dataFile.mime);
			else if (current.html !== undefined)
				await services.downloadHtml(current.html, current.shownTitle);
			else if (current.yaml !== undefined)
				services.download(current.yaml, `${slug}.yaml`, 'application/x-yaml');
			else
				services.download(
					frontmatterForExport(markdown(current), current.frontmatter),
					`${slug}.md`,
					'text/markdown'
				);
		} catch (error) {
			console.error('Download failed:', error);
			services.error('Failed to download file');
		}
	}

	async function copyMarkdown(): Promise<void> {
		try {
			await services.writeText(markdown(note()));
			services.success('Copied as Markdown');
		} catch {
			services.error('Failed to copy');
		}
	}

	/** The text as it stands, for files that are not notes. */
	async function copyText(): Promise<void> {
		try {
			await services.writeText(markdown(note()));
			services.success('Copied');
		} catch {
			services.error('Failed to copy');
		}
	}

	async function copyRichText(): Promise<void> {
		const text = note().readMarkdown();
		if (text === null) return;
		const html = richTextCopyHtml(markdownToEditorHtml(text).html);
		try {
			await services.writeRichText(html, text);
			services.success('Copied as Rich Text');
			return;
		} catch {
			// A clipboard without rich text still takes the markdown.
		}
		try {
			await services.writeText(text);
			services.success('Copied as plain text (Rich Text not supported)');
		} catch {
			services.error('Failed to copy');
		}
	}

	async function copyLinkedIn(): Promise<void> {
		const text = note().readMarkdown();
		if (text === null) return;
		try {
			await services.writeText(linkedinCopyText(markdownToEditorHtml(text).html));
			services.success('Copied for LinkedIn');
		} catch {
			services.error('Failed to copy');
		}
	}

	return {
		exportPdf: () => exportDocument('pdf'),
		exportWord: () => exportDocument('word'),
		download,
		copyMarkdown,
		copyText,
		copyRichText,
		copyLinkedIn
	};
}
