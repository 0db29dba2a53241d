import {
	createHtmlFrameController,
	type FrameDocumentRequest,
	type HtmlFrameController
} from './htmlFrame';

/**
 * A frame whose document the desktop application serves under a token of its own, as page state:
 * the address the frame loads (null until the document is registered) and whether the document
 * was refused, which the frame's owner shows as its failure view.
 */
export class ServedFrame {
	url = $state<string | null>(null);
	failed = $state(false);
	readonly #controller: HtmlFrameController;

	constructor(frameWindow: () => Window | null | undefined) {
		this.#controller = createHtmlFrameController(
			(src) => {
				this.url = src;
				this.failed = false;
			},
			() => (this.failed = true),
			frameWindow
		);
	}

	/** Shows `document`, or nothing for null; the same identity is registered once. */
	update(document: FrameDocumentRequest | null): void {
		this.#controller.update(document);
	}

	destroy(): void {
		this.#controller.destroy();
	}
}
