/** Code highlighting through lowlight, written straight into DOM nodes (never through HTML). */
import { common, createLowlight } from 'lowlight';

type HastNode =
	| { type: 'text'; value: string }
	| {
			type: 'element';
			tagName: string;
			properties?: { className?: string[] };
			children: HastNode[];
	  }
	| { type: 'root'; children: HastNode[]; data?: { language?: string } };

export const lowlight = createLowlight(common);

function append(parent: Node, nodes: readonly HastNode[], doc: Document): void {
	for (const node of nodes) {
		if (node.type === 'text') parent.appendChild(doc.createTextNode(node.value));
		else if (node.type === 'element') {
			const el = doc.createElement('span');
			const classes = node.properties?.className;
			if (classes?.length) el.className = classes.join(' ');
			append(el, node.children, doc);
			parent.appendChild(el);
		}
	}
}

export interface Highlighted {
	nodes: DocumentFragment;
	language: string | null;
}

/** Highlights code in the given language, detecting it when the language is unknown or absent. */
export function highlightCode(text: string, language: string | null, doc = document): Highlighted {
	let tree: HastNode;
	let detected: string | null = null;
	if (language && lowlight.registered(language)) {
		tree = lowlight.highlight(language, text) as HastNode;
		detected = language;
	} else {
		tree = lowlight.highlightAuto(text) as HastNode;
		detected = (tree as { data?: { language?: string } }).data?.language ?? null;
	}
	const fragment = doc.createDocumentFragment();
	append(fragment, (tree as { children: HastNode[] }).children, doc);
	return { nodes: fragment, language: detected };
}
