/** What the diagram and image lightbox shows: an element and its label, or nothing. */
import { writable } from 'svelte/store';

export interface LightboxContent {
	el: Element;
	label: string;
}

function createLightboxStore() {
	const { subscribe, set } = writable<LightboxContent | null>(null);
	return {
		subscribe,
		open(el: Element, label = 'Diagram') {
			set({ el, label });
		},
		close() {
			set(null);
		}
	};
}

export const mermaidLightboxStore = createLightboxStore();
