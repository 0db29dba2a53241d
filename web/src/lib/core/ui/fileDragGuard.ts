/**
 * Keeps the web view from opening a file dropped on the page (it would navigate away from the
 * editor). Drop targets that accept files still receive their drops; the editor surface keeps
 * its own drop cursor for images.
 */

const EDITOR_SURFACE = '.ProseMirror';

export function dragCarriesFiles(transfer: DataTransfer | null | undefined): boolean {
	if (!transfer) return false;
	if (transfer.files && transfer.files.length > 0) return true;
	if (transfer.types && Array.from(transfer.types).includes('Files')) return true;
	return Array.from(transfer.items ?? []).some((item) => item.kind === 'file');
}

function insideEditor(target: EventTarget | null): boolean {
	return target instanceof Element && target.closest(EDITOR_SURFACE) !== null;
}

function refuse(event: DragEvent): void {
	if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
}

/** Installs the four listeners; answers the function that removes them. */
export function installFileDragGuard(doc: Document = document): () => void {
	const capture = (event: Event) => {
		const drag = event as DragEvent;
		if (!dragCarriesFiles(drag.dataTransfer)) return;
		if (drag.type === 'dragover' && insideEditor(drag.target)) return;
		refuse(drag);
		drag.preventDefault();
	};
	const bubble = (event: Event) => {
		const drag = event as DragEvent;
		if (!dragCarriesFiles(drag.dataTransfer) || drag.defaultPrevented) return;
		if (drag.type === 'dragover') refuse(drag);
		drag.preventDefault();
	};
	doc.addEventListener('dragover', capture, true);
	doc.addEventListener('drop', capture, true);
	doc.addEventListener('dragover', bubble);
	doc.addEventListener('drop', bubble);
	return () => {
		doc.removeEventListener('dragover', capture, true);
		doc.removeEventListener('drop', capture, true);
		doc.removeEventListener('dragover', bubble);
		doc.removeEventListener('drop', bubble);
	};
}
