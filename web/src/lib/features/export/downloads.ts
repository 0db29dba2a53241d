/**
 * Downloads made by the page itself: a blob behind a clicked link. In the desktop program the
 * shell turns each into its save dialog; in a browser it is an ordinary download.
 */
import icon from '../../../../static/tevra-black.svg?inline';
import { embedDiagramsForExport } from '$lib/core/render/exportDiagrams';
import { exportSlug } from './naming';

const URL_LIFETIME_MS = 40_000;

/** Offers bytes or text as a download named `filename`. */
export function downloadBlob(data: BlobPart, filename: string, mime: string): void {
	const url = URL.createObjectURL(new Blob([data], { type: mime }));
	const link = document.createElement('a');
	link.href = url;
	link.download = filename;
	link.rel = 'noopener';
	link.style.display = 'none';
	document.body.append(link);
	try {
		link.click();
	} finally {
		link.remove();
		setTimeout(() => URL.revokeObjectURL(url), URL_LIFETIME_MS);
	}
}

// The icon travels inside the file: an address on the network would make every opening of a
// saved note reach out.
const HEAD_ADDITIONS =
	'<style>html,body{overflow:auto!important}</style>' +
	`<link rel="icon" type="image/svg+xml" href="${icon}">`;

/** The stand-alone HTML document: diagrams drawn in, scrolling restored, the icon inline. */
export async function standaloneHtml(html: string): Promise<string> {
	const embedded = await embedDiagramsForExport(html);
	const head = embedded.indexOf('</head>');
	return head >= 0
		? embedded.slice(0, head) + HEAD_ADDITIONS + embedded.slice(head)
		: HEAD_ADDITIONS + embedded;
}

/** Downloads an HTML note as "<slug>.html". */
export async function downloadHtml(html: string, title: string): Promise<void> {
	downloadBlob(await standaloneHtml(html), `${exportSlug(title)}.html`, 'text/html');
}
