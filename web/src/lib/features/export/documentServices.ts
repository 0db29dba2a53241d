// What a PDF or Word export reaches outside itself: pictures, diagrams, the save and the clock,
// replaceable in tests.
import {
	defaultExportImageServices,
	renderDiagramForExport,
	type ExportImage,
	type ExportImageServices
} from './exportImages';
import { saveExportedFile, type SaveOutcome, type SaveRequest } from './exportSave';
import { exportFileName } from './naming';

export interface DocumentExportServices {
	images: ExportImageServices;
	renderDiagram(source: string): Promise<ExportImage | null>;
	save(request: SaveRequest): Promise<SaveOutcome>;
	now(): Date;
}

export const defaultDocumentExportServices: DocumentExportServices = {
	images: defaultExportImageServices,
	renderDiagram: (source) => renderDiagramForExport(source),
	save: (request) => saveExportedFile(request),
	now: () => new Date()
};

/** The kinds of document a note is written to, with what their save asks for. */
const documentFormats = {
	pdf: { mime: 'application/pdf', formatLabel: 'PDF document' },
	docx: {
		mime: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
		formatLabel: 'Word document'
	}
} as const;

/** Saves a finished document under the note's export name. */
export function saveDocument(
	services: DocumentExportServices,
	title: string,
	extension: keyof typeof documentFormats,
	bytes: Uint8Array
): Promise<SaveOutcome> {
	return services.save({
		bytes,
		filename: exportFileName(title, extension, services.now()),
		extension,
		...documentFormats[extension]
	});
}
