/** Diagrams of exported HTML, drawn ahead in both export palettes so the file needs no script. */
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { renderMermaid } from './mermaid';
import { scaleDiagram } from './diagramSizing';

const palettes = {
	light: { primary: '#26a6a6', text: '#282728', muted: '#5a585a', background: '#faf9f5' },
	dark: { primary: '#4cbaba', text: '#ede0ce', muted: '#b8a896', background: '#000000' }
} as const;

const exportStyle =
	'.tv-mermaid-svg[data-tv-theme="dark"]{display:none}' +
	'[data-theme="dark"] .tv-mermaid-svg[data-tv-theme="light"]{display:none}' +
	'[data-theme="dark"] .tv-mermaid-svg[data-tv-theme="dark"]{display:block}' +
	'.tv-mermaid-svg svg :is(.nodeLabel,.edgeLabel){font-weight:600}';

function variables(theme: keyof typeof palettes): Record<string, string> {
	const p = palettes[theme];
	return {
		primaryColor: p.background,
		primaryBorderColor: p.primary,
		primaryTextColor: p.text,
		textColor: p.text,
		lineColor: p.muted,
		edgeLabelBackground: p.background,
		background: p.background,
		fontSize: '14px'
	};
}

async function themed(source: string, theme: keyof typeof palettes): Promise<string> {
	const svg = await renderMermaid(source, {
		themeVariables: variables(theme),
		darkMode: theme === 'dark'
	});
	const holder = detachedContainer(svg);
	const root = holder.querySelector('svg');
	if (root) scaleDiagram(root);
	return `<div class="tv-mermaid-svg" data-tv-theme="${theme}">${holder.innerHTML}</div>`;
}

const emptyDiagramDiv = /<div\b([^>]*)>\s*<\/div>/g;

export async function embedDiagramsForExport(html: string): Promise<string> {
	if (!html.includes('mermaid-diagram')) return html;
	const jobs: Promise<string>[] = [];
	const matches = [...html.matchAll(emptyDiagramDiv)];
	for (const m of matches) {
		const probe = detachedContainer(`<div${m[1]}></div>`).firstElementChild!;
		const source = probe.getAttribute('data-mermaid-src');
		if (!probe.classList.contains('mermaid-diagram') || source === null || source.trim() === '') {
			jobs.push(Promise.resolve(m[0]));
			continue;
		}
		jobs.push(
			Promise.all([themed(source, 'light'), themed(source, 'dark')])
				.then(([light, dark]) => `<div${m[1]}>${light}${dark}</div>`)
				.catch(() => m[0])
		);
	}
	const filled = await Promise.all(jobs);
	let out = '';
	let at = 0;
	let any = false;
	matches.forEach((m, i) => {
		out += html.slice(at, m.index) + filled[i];
		if (filled[i] !== m[0]) any = true;
		at = m.index + m[0].length;
	});
	out += html.slice(at);
	if (!any) return out;
	const style = `<style>${exportStyle}</style>`;
	const head = out.indexOf('</head>');
	return head >= 0 ? out.slice(0, head) + style + out.slice(head) : style + out;
}
